#include "tooling/windows_command_line.hpp"

#include <gtest/gtest.h>

namespace mkc {
namespace {
} // namespace
} // namespace mkc
