#pragma once
// The suite's version as its shared code knows it.

// The suite's major version.
int MajorVersion();
