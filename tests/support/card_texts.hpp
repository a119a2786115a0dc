// The four files of a component named "card", byte for byte: the oracle
// both the template tests and the command-line tests compare with. Written
// out by hand, never taken from the program, so a change to a template
// shows as a failing test.
#pragma once

#include <string>
#include <string_view>

namespace testing_support {

inline constexpr std::string_view cardSource =
    "import React from 'react'\n"
    "import s from './card.module.scss'\n"
    "export type CardProps = {}\n"
    "\n"
    "export const Card: React.FC<CardProps> = ({}) => {\n"
    "  return <div className={s.container}>Card</div>\n"
    "}\n";
inline constexpr std::string_view cardStyleModule = ".container {\n  // styles go here\n}";
inline constexpr std::string_view cardIndex = "export * from './card'";
inline constexpr std::string_view cardStory =
    "import type { Meta, StoryObj } from '@storybook/react'\n"
    "import { Card } from './'\n"
    "\n"
    "const meta = {\n"
    "  component: Card,\n"
    "  tags: ['autodocs'],\n"
    "  title: 'Components/Card',\n"
    "} satisfies Meta<typeof Card>\n"
    "\n"
    "export default meta\n"
    "type Story = StoryObj<typeof meta>\n"
    "\n"
    "export const Default: Story = {\n"
    "  args: {},\n"
    "}\n";

// One of the texts above for another component: "card" becomes `name` and
// "Card" becomes `display`, in one pass, so neither is replaced again
// inside what was put in.
inline std::string cardTextFor(std::string_view cardText, std::string_view name,
                               std::string_view display) {
    std::string text;
    for (std::size_t at = 0; at < cardText.size();) {
        const std::string_view rest = cardText.substr(at);
        if (rest.starts_with("card")) {
            text += name;
            at += 4;
        } else if (rest.starts_with("Card")) {
            text += display;
            at += 4;
        } else {
            text += cardText[at++];
        }
    }
    return text;
}

} // namespace testing_support
