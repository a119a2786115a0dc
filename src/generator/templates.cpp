/*
 * Builds the generated files' texts by filling fixed templates in one left-to-right pass, with
 * values matched to placeholders by position alone.
 */
#include "generator/templates.hpp"

#include "generator/component_name.hpp"

namespace mkc {

std::string fillTemplate(std::string_view text, std::initializer_list<std::string_view> values) {
    constexpr std::string_view placeholder = "%s";
    std::size_t extra = 0;
    for (std::string_view value : values) {
        extra += value.size();
    }
    std::string filled;
    filled.reserve(text.size() + extra);
    const auto* next = values.begin();
    while (next != values.end()) {
        // For "a%sb" and the value "X", `at` is 1: "aX" is appended and `text` shrinks to "b", so
        // an inserted value is not searched again.
        const std::size_t at = text.find(placeholder);
        if (at == std::string_view::npos) {
            break;
        }
        filled.append(text.substr(0, at)).append(*next++);
        text.remove_prefix(at + placeholder.size());
    }
    filled.append(text);
    return filled;
}

std::string componentSourceText(std::string_view componentName, std::string_view displayName) {
    // The style import's path takes the first value and the display name the other four;
    // reordering the template's placeholders means reordering these.
    return fillTemplate(componentSourceTemplate, {modulePathOf(componentName), displayName,
                                                  displayName, displayName, displayName});
}

std::string storyText(std::string_view displayName) {
    return fillTemplate(storyTemplate, {displayName, displayName, displayName, displayName});
}

std::string exportLine(std::string_view componentName) {
    return fillTemplate(componentIndexTemplate, {modulePathOf(componentName)});
}

} // namespace mkc
