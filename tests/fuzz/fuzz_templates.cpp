// Template filling. Input: a component name, then (after NULs) a template
// text and two values for filling it. The four fixed templates are filled
// with the name and its display name; the fuzzed template with the values.
#include "fuzz_input.hpp"
#include "generator/component_name.hpp"
#include "generator/component_paths.hpp"
#include "generator/templates.hpp"

#include <initializer_list>
#include <string>

namespace {

using fuzzing::require;

constexpr std::string_view placeholder = "%s";

// The filling worked out independently: the template cut at its
// placeholders, left to right, the pieces joined by the values in order;
// placeholders beyond the values stay as they are. A value is only ever
// joined in, never searched, so a "%s" in it stays text.
std::string referenceFill(std::string_view text, std::initializer_list<std::string_view> values) {
    std::string filled;
    const auto* next = values.begin();
    std::size_t from = 0;
    for (std::size_t at = text.find(placeholder);
         at != std::string_view::npos && next != values.end(); at = text.find(placeholder, from)) {
        filled.append(text.substr(from, at - from)).append(*next++);
        from = at + placeholder.size();
    }
    return filled.append(text.substr(from));
}

std::size_t placeholderCount(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t at = text.find(placeholder); at != std::string_view::npos;
         at = text.find(placeholder, at + placeholder.size())) {
        ++count;
    }
    return count;
}

// Each placeholder filled gives way to its value: the template's length,
// plus the values' lengths, minus two bytes a filled placeholder.
void requireFilledLength(const std::string& filled, std::string_view text,
                         std::initializer_list<std::string_view> values) {
    const std::size_t filledCount = std::min(placeholderCount(text), values.size());
    std::size_t expected = text.size() - placeholder.size() * filledCount;
    const auto* value = values.begin();
    for (std::size_t i = 0; i < filledCount; ++i) {
        expected += (value++)->size();
    }
    require(filled.size() == expected, "the filled length matches the template's formula");
}

void checkFill(std::string_view text, std::initializer_list<std::string_view> values,
               const std::string& filled) {
    requireFilledLength(filled, text, values);
    require(filled == referenceFill(text, values),
            "placeholders are filled left to right, values verbatim, never filled again");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto fields = fuzzing::fieldsOf(data, size, 4);
    const std::string_view name = fields[0];

    const std::string display = mkc::capitalizeFirstLetter(name);
    require(display.size() == name.size(), "the display name keeps the name's length");
    if (!name.empty()) {
        const char first = name.front();
        const bool lower = first >= 'a' && first <= 'z';
        require(display.front() == (lower ? static_cast<char>(first - 'a' + 'A') : first),
                "only an a-z first byte is capitalised");
        require(display.compare(1, std::string::npos, name.substr(1)) == 0,
                "the rest of the name is kept");
    }

    // The imports name the component by its module path: the name's
    // levels joined by "/", without empty or "." ones.
    const std::string module = mkc::modulePathOf(name);
    require(module.size() <= name.size(), "a module path is never longer than its name");
    checkFill(mkc::componentSourceTemplate, {module, display, display, display, display},
              mkc::componentSourceText(name, display));
    checkFill(mkc::storyTemplate, {display, display, display, display}, mkc::storyText(display));
    checkFill(mkc::componentIndexTemplate, {module}, mkc::exportLine(name));
    require(mkc::componentSourceText(name, display).size() ==
                mkc::componentSourceTemplate.size() + module.size() + 4 * display.size() - 10,
            "the component source grows by the module path and four display names");

    const std::string_view text = fields[1];
    checkFill(text, {fields[2], fields[3]}, mkc::fillTemplate(text, {fields[2], fields[3]}));
    checkFill(text, {}, mkc::fillTemplate(text, {}));
    return 0;
}
