#pragma once
// Whether the machine has a way to the Internet: a proxy that the user's Internet settings
// switch on and name, an active dial-up connection, or the platform's own attempt.

#include "platform/rtl/SysUtils.h"

#include <cstdint>

// The remote-access library lacks its enumeration function.
PELLORAN_DECLARE_EXCEPTION(ERasError, Exception);

// 0 no connection found, 1 a proxy is switched on and named, 2 a dial-up connection is active.
// Registry failures count as no proxy; ERasError from RasConnectionCount passes out.
uint8_t DetectConnection();
// Active remote-access connections; 0 when the library is missing or the enumeration fails.
int32_t RasConnectionCount();
bool InternetAttemptConnectOk();
