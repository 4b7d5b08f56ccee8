/*
 * Carries termination signals from the handler into the event loop through a socket pair. onSignal
 * writes the signal's number as one byte, the notifier wakes readSignals, and that emits one
 * terminationRequested per byte. The pair is shared by the process, and a watcher with a notifier
 * owns it.
 */
#include "TerminationSignalWatcher.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// The handler may only write to a descriptor: everything else happens in the event loop.
int signalPipe[2] = {-1, -1};
constexpr std::array<int, 3> watchedSignals = {SIGTERM, SIGINT, SIGHUP};

void onSignal(int number)
{
    // write() may change errno, and the interrupted code may be about to read its own.
    const int savedErrno = errno;
    const char byte = static_cast<char>(number);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    errno = savedErrno;
}
} // namespace

TerminationSignalWatcher::TerminationSignalWatcher(QObject* parent)
    : QObject(parent)
{
    if (signalPipe[0] != -1)
        return; // another watcher owns the handlers
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalPipe) != 0) {
        signalPipe[0] = signalPipe[1] = -1;
        return;
    }
    m_notifier = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &TerminationSignalWatcher::readSignals);
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : watchedSignals)
        ::sigaction(number, &action, nullptr);
}

TerminationSignalWatcher::~TerminationSignalWatcher()
{
    if (!m_notifier)
        return;
    // The default handlers return before the descriptors close, so onSignal never writes to a
    // closed one.
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int number : watchedSignals)
        ::sigaction(number, &action, nullptr);
    m_notifier.reset();
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
    signalPipe[0] = signalPipe[1] = -1;
}

void TerminationSignalWatcher::readSignals()
{
    char bytes[16];
    ssize_t count;
    // Reads until the non-blocking socket is empty: SIGTERM then SIGINT arrive as bytes 15 and 2
    // and give two signals in that order.
    while ((count = ::read(signalPipe[0], bytes, sizeof bytes)) > 0)
        for (ssize_t i = 0; i < count; ++i)
            emit terminationRequested(static_cast<unsigned char>(bytes[i]));
}
