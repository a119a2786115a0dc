// The fixed texts of the four generated files. "%s" marks a placeholder.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace mkc {

inline constexpr std::string_view componentSourceTemplate =
    "import React from 'react'\n"
    "import s from './%s.module.scss'\n"
    "export type %sProps = {}\n"
    "\n"
    "export const %s: React.FC<%sProps> = ({}) => {\n"
    "  return <div className={s.container}>%s</div>\n"
    "}\n";

inline constexpr std::string_view styleModuleText = ".container {\n"
                                                    "  // styles go here\n"
                                                    "}";

inline constexpr std::string_view componentIndexTemplate = "export * from './%s'";

inline constexpr std::string_view storyTemplate =
    "import type { Meta, StoryObj } from '@storybook/react'\n"
    "import { %s } from './'\n"
    "\n"
    "const meta = {\n"
    "  component: %s,\n"
    "  tags: ['autodocs'],\n"
    "  title: 'Components/%s',\n"
    "} satisfies Meta<typeof %s>\n"
    "\n"
    "export default meta\n"
    "type Story = StoryObj<typeof meta>\n"
    "\n"
    "export const Default: Story = {\n"
    "  args: {},\n"
    "}\n";

// Replaces each "%s" from left to right with the next value, verbatim; a
// "%s" inside a value is text and is never filled. A placeholder without a
// value left is kept as it stands.
std::string fillTemplate(std::string_view text, std::initializer_list<std::string_view> values);

// The component's paths in the texts, its style module's here and the
// export line's below, are the name's module path (modulePathOf): one
// spelling of a directory is one line, and "\\" on Windows is "/".
std::string componentSourceText(std::string_view componentName, std::string_view displayName);
std::string storyText(std::string_view displayName);

// "export * from './<module path of the name>'": the component index, and
// the line the main index gains.
std::string exportLine(std::string_view componentName);

} // namespace mkc
