/*
 * Talks to the simulator control server over a loopback TCP connection, using lines of
 * blank-separated words and one answer line per request. The constructor connects, sends "hello"
 * and keeps the port directory from the answer. request() treats a first word of "error" as a
 * failure and otherwise strips the first word. WSAStartup and WSACleanup are paired once per
 * session, and a static pointer set by setCurrent makes the active session reachable through
 * current().
 */
#include "control_session.h"

#include "control_protocol.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdlib>
#include <stdexcept>

namespace tessaro::test {

namespace {

// This pointer does not own the session it points to, and setCurrent(nullptr) clears it.
ControlSession* currentSession = nullptr;

SOCKET connectToServer() {
    const char* port = std::getenv("TESSARO_SIM_CONTROL_PORT");
    if (!port || !*port)
        throw std::runtime_error("TESSARO_SIM_CONTROL_PORT is not set: run the tests through ctest, "
                                 "whose fixture starts tessaro-sim-control");
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
        throw std::runtime_error("WSAStartup failed");
    SOCKET sock = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<u_short>(std::atoi(port)));
    // A failed socket and a failed connect share one cleanup path. It undoes WSAStartup because no
    // destructor runs when the constructor throws.
    if (sock == INVALID_SOCKET || connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (sock != INVALID_SOCKET)
            closesocket(sock);
        WSACleanup();
        throw std::runtime_error(std::string("cannot reach tessaro-sim-control on 127.0.0.1:") + port);
    }
    return sock;
}

} // namespace

ControlSession::ControlSession() : socket_(connectToServer()) {
    // at(0) throws if the hello answer carries no words after its first one.
    portDir_ = request({"hello"}).at(0);
}

ControlSession::~ControlSession() {
    closesocket(static_cast<SOCKET>(socket_));
    WSACleanup();
}

std::vector<std::string> ControlSession::request(const std::vector<std::string>& words) {
    std::string line;
    for (const std::string& word : words)
        line += (line.empty() ? "" : " ") + word;
    line += '\n';
    const SOCKET sock = static_cast<SOCKET>(socket_);
    // send may accept only part of the line, so this loop continues from the offset already sent.
    for (size_t done = 0; done < line.size();) {
        int sent = send(sock, line.data() + done, static_cast<int>(line.size() - done), 0);
        if (sent <= 0)
            throw std::runtime_error("lost the control server");
        done += static_cast<size_t>(sent);
    }
    size_t end;
    // A previous recv may already have left a complete line in buffer_. Bytes after the first
    // newline stay there for the next request.
    while ((end = buffer_.find('\n')) == std::string::npos) {
        char chunk[4096];
        int got = recv(sock, chunk, sizeof chunk, 0);
        if (got <= 0)
            throw std::runtime_error("lost the control server");
        buffer_.append(chunk, static_cast<size_t>(got));
    }
    std::vector<std::string> answer = sim::control::split(buffer_.substr(0, end), ' ');
    buffer_.erase(0, end + 1);
    if (answer.at(0) == "error") {
        std::string text;
        // The error text comes encoded in the second word, and "-" is passed to decode when the
        // answer has none.
        sim::control::decode(answer.size() > 1 ? answer[1] : "-", text);
        throw std::runtime_error("control server: " + text);
    }
    // Removing the first word leaves only the answer's payload for the caller.
    answer.erase(answer.begin());
    return answer;
}

ControlSession& ControlSession::current() {
    if (!currentSession)
        throw std::runtime_error("no control session: simulated modules need an IsolatedDir");
    return *currentSession;
}

void ControlSession::setCurrent(ControlSession* session) { currentSession = session; }

} // namespace tessaro::test
