/*
 * Carries the update checker from unit start-up through its one window's message loop to the exit
 * status.
 */
#include "app/Pelloran_version_check.h"

#include "app/pelloran_version_checkerU_new.h"
#include "internet/URL_functions_simple.h"
#include "internet/version_check_utils.h"
#include "platform/crash/CrashHandler.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Forms.h"
#include "shared/WinGenOk.h"
#include "shared/logging_utilities.h"
#include "shared/myKpSmall.h"
#include "shared/my_types.h"

void StartUnits() {
    // The crash reporter comes right after the runtime library.
    InstallFatalSignalReport();
    logging_utilities_Initialization();
    my_types_Initialization();
    myKpSmall_Initialization();
    WinGenOk_Initialization();
    URL_functions_simple_Initialization();
}

void StopUnits() {
    // The two lists do not pair up fully: this unit has only exit work here, my_types only
    // start-up work.
    version_check_utils_Finalization();
    URL_functions_simple_Finalization();
    WinGenOk_Finalization();
    myKpSmall_Finalization();
    logging_utilities_Finalization();
}

int Pelloran_version_check_Main() {
    StartUnits();
    Application->Initialize();
    Application->SetMainFormOnTaskBar(true);
    Application->CreateForm(FormPLVersionChecker);
    Application->Run();
    // The window goes first: its destruction starts the main program.
    Application->DestroyComponents();
    FormPLVersionChecker = nullptr;
    // Must follow the window's destruction, since FormDestroy still aborts queued downloads.
    StopUnits();
    // FormCreate sets this to 1 when preparing the window fails.
    return ExitCode;
}
