// The command-line driver: reads sys.argv and draws one image, or prints help.
#pragma once

#include "py/ref.hpp"

namespace module {

py::Ref commandLine();

}  // namespace module
