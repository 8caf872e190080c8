#pragma once
// The Internet services' connection attempt: on Linux the machine can reach the Internet when
// the kernel's routing table has a usable default route (IPv4 or IPv6). Nothing is sent.

#include "platform/net/WinError.h"

#include <QString>

// ERROR_SUCCESS when a default route is up, ERROR_INTERNET_CANNOT_CONNECT otherwise.
// The argument is reserved and must be 0.
DWORD InternetAttemptConnect(DWORD dwReserved);

// For tests: the routing tables to read in place of /proc/net/route and /proc/net/ipv6_route;
// empty texts bring back the kernel's.
void SetRoutingTableFiles(const QString& ipv4Routes, const QString& ipv6Routes);
