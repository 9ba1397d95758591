// The native build's counterpart of linking Pairscope.rc: a program that lists this file
// among its sources gets the main dialog's template and the application icon registered
// with the host's dialog manager before main runs, as Pairscope.exe finds them in its
// resources.
#include "app/main_dialog_template.h"
#include "platform/host/host_platform.h"
#include "resource.h"

namespace {

const bool kResourcesLinked = [] {
    plat::host::AddDialogResource(dlgtpl::kMainDialog);
    plat::host::AddIconResource(IDR_MAINFRAME);
    return true;
}();

}  // namespace
