export * from './button'
