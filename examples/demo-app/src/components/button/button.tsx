import React from 'react'
export type ButtonProps = {}

export const Button: React.FC<ButtonProps> = ({}) => {
  return <button>Button</button>
}
