// The transport seam: the socket operations the driver uses, in the shape of Windows Sockets 1.1.
// net_win32.cpp is Winsock itself, net_posix.cpp gives the same behaviour on Linux, and tests
// link a scripted fake in their place. Handle 0 is never a live socket: every operation on it
// fails at once without traffic.
#pragma once

#include <cstdint>

namespace zeloe::platform {

using SocketHandle = uint32_t;

constexpr int kErrorAlreadyConnected = 10056;  // WSAEISCONN

// The most one DiscardReceived takes: large, so that a backlog of a megabyte is read out in a
// few dozen receives, and still a modest part of the host thread's stack.
constexpr int32_t kDiscardChunkBytes = 32 * 1024;

// WSAStartup at version 1.1; true on success.
bool StartSockets();

// socket(AF_INET, SOCK_STREAM, 0); negative (as a signed number) on failure.
int32_t OpenStreamSocket();

// ioctlsocket(FIONBIO, 1).
void SetNonBlocking(SocketHandle handle);

// connect() to an IPv4 address given in network byte order, at a host-order port.
// Returns 0 or a negative number; LastSocketError() tells why.
int32_t Connect(SocketHandle handle, uint32_t addressNetworkOrder, uint16_t port);

// WSAGetLastError(), with the Winsock code for "already connected" on every platform.
int LastSocketError();

int32_t ShutdownBoth(SocketHandle handle);
int32_t CloseSocket(SocketHandle handle);

// One send; negative on failure.
int32_t Send(SocketHandle handle, const void* bytes, int32_t count);

// Waits until the socket is readable: >0 readable, 0 time-out, <0 error.
int32_t WaitReadable(SocketHandle handle, int32_t timeoutMs);

// One recv; 0 when the peer closed, negative on error.
int32_t Receive(SocketHandle handle, void* buffer, int32_t size);

// One recv of at most `size` bytes whose bytes are dropped: bytes that were waiting before a
// command, or a reply still owed to an earlier one, and so can never be its reply. >0: the
// bytes dropped, and `*firstByte` (when not null) is the first of them; 0: nothing was waiting;
// negative: the peer closed or the connection failed.
int32_t DiscardReceived(SocketHandle handle, int32_t size, uint8_t* firstByte = nullptr);

// Bytes waiting to be received right now (FIONREAD); 0 when none or on error.
int32_t PendingBytes(SocketHandle handle);

void SleepMs(uint32_t milliseconds);

// Milliseconds on a clock that never goes back, for the deadlines of one call.
int64_t NowMs();

}  // namespace zeloe::platform
