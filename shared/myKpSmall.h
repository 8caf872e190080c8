#pragma once
// A small shared state unit: a flag and two values, reset at start-up and exit.

#include <cstdint>

extern uint8_t KpFlag;
extern int32_t KpValue1;
extern int32_t KpValue2;

void myKpSmall_Initialization();
void myKpSmall_Finalization();
