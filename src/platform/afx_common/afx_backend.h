// What each backend of the framework supplies to the portable core in afx_core.cpp,
// beyond the member functions of afx.h that it defines itself. Private to the two
// framework libraries.
#pragma once

#include "platform/afx.h"

namespace afx::backend {

// Registers the process with the OS restart manager (no command line, no flags).
void RegisterApplicationRestart();

}  // namespace afx::backend
