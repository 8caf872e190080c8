/*
 * Supplies the major version, which also ends the default settings folder's name.
 */
#include "shared/suite_version.h"

int MajorVersion() {
    return 5;
}
