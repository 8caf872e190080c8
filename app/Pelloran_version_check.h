#pragma once
// The program: the units' start-up and exit in their order, and the main block.

// Runs every unit's start-up work, in the units' order.
void StartUnits();
// Runs every unit's exit work, in the reverse order.
void StopUnits();

// Starts the units, creates the window, runs the message loop until the window closes,
// destroys the window (which starts the main program) and stops the units. Answers the
// process's exit status.
int Pelloran_version_check_Main();
