// The process's one application object. Only Pairscope.exe is built with this file, so
// test programs that link the application library construct applications of their own.
#include "app/PairscopeApp.h"

CPairscopeApp theApp;
