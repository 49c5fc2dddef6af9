// SPDX-License-Identifier: Apache-2.0
#include "test/support/camera/mjpeg_camera.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <turbojpeg.h>

#include "standalone/base/file.h"

namespace lookhaven::test {

namespace {

constexpr std::size_t kCommentBytes = 8;  // the number as hexadecimal digits
constexpr std::size_t kCommentAt = 6;     // behind the picture's begin, the comment's marker and its length
constexpr std::size_t kHugeBytes = 4'194'304;

std::string MakePicture() {
    std::vector<unsigned char> pixels(64 * 48 * 3);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = static_cast<unsigned char>(i * 7 + i / 192 * 3);
    }
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    const tjhandle compressor = tjInitCompress();
    tjCompress2(compressor, pixels.data(), 64, 0, 48, TJPF_RGB, &jpeg, &size, TJSAMP_420, 90, 0);
    std::string picture(reinterpret_cast<const char*>(jpeg), size);
    tjFree(jpeg);
    tjDestroy(compressor);
    return picture;
}

// On a socket that blocks; false when the client has gone or does not read for seconds.
bool SendAll(int socket, const std::string& bytes) {
    return ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

std::string ReceiveHead(int socket) {
    std::string head;
    char byte = 0;
    while (head.find("\r\n\r\n") == head.npos && ::recv(socket, &byte, 1, 0) == 1) {
        head += byte;
    }
    return head;
}

std::string Part(const std::string& body, bool with_length) {
    const std::string length = with_length ? "Content-Length: " + std::to_string(body.size()) + "\r\n" : "";
    return "--edge\r\nContent-Type: image/jpeg\r\n" + length + "\r\n" + body + "\r\n";
}

}  // namespace

MjpegCamera::MjpegCamera(std::string login) : login_(std::move(login)) {
    Listen();
}

MjpegCamera::~MjpegCamera() {
    Vanish();
}

std::string MjpegCamera::Frame(std::uint32_t number) {
    static const std::string picture = MakePicture();
    char digits[kCommentBytes + 1];
    std::snprintf(digits, sizeof digits, "%08x", number);
    return picture.substr(0, 2) + std::string("\xff\xfe\x00\x0a", 4) + digits + picture.substr(2);
}

std::int64_t MjpegCamera::NumberOf(const std::string& frame) {
    if (frame.size() < kCommentAt + kCommentBytes) {
        return -1;
    }
    const auto number =
        static_cast<std::uint32_t>(std::strtoul(frame.substr(kCommentAt, kCommentBytes).c_str(), nullptr, 16));
    return frame == Frame(number) ? number : -1;
}

void MjpegCamera::Listen() {
    listener_.Reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const int on = 1;
    ::setsockopt(listener_.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port_);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    auto* generic = reinterpret_cast<sockaddr*>(&address);
    if (::bind(listener_.Get(), generic, size) != 0 || ::listen(listener_.Get(), 16) != 0 ||
        ::getsockname(listener_.Get(), generic, &size) != 0) {
        base::ThrowErrno("the simulated camera cannot listen");
    }
    port_ = ntohs(address.sin_port);
    gone_ = false;
    accepting_ = std::thread([this, listener = listener_.Get()] { Accept(listener); });
}

void MjpegCamera::Vanish() {
    gone_ = true;
    if (accepting_.joinable()) {
        ::shutdown(listener_.Get(), SHUT_RDWR);
        accepting_.join();
    }
    listener_.Reset();
    const std::lock_guard lock(mutex_);
    for (std::thread& thread : serving_) {
        thread.join();
    }
    serving_.clear();
}

void MjpegCamera::Return() {
    Listen();
}

void MjpegCamera::Accept(int listener) {
    for (;;) {
        base::FileDescriptor client(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
        if (!client) {
            return;
        }
        const std::lock_guard lock(mutex_);
        serving_.emplace_back([this, socket = client.Release()] { Serve(base::FileDescriptor(socket)); });
    }
}

bool MjpegCamera::IsAdmitted(const std::string& request) const {
    // "viewer:se/cr@t" is the one login that tests use.
    return login_.empty() || request.find("Authorization: Basic dmlld2VyOnNlL2NyQHQ=") != request.npos;
}

void MjpegCamera::Serve(base::FileDescriptor client) {
    const timeval limit{5, 0};
    ::setsockopt(client.Get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    ::setsockopt(client.Get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    const std::string request = ReceiveHead(client.Get());
    if (!IsAdmitted(request)) {
        SendAll(client.Get(), "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"camera\"\r\n"
                              "Content-Length: 0\r\nConnection: close\r\n\r\n");
        return;
    }
    if (mood_ == Mood::kPage) {
        SendAll(client.Get(), "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n<p>Hello</p>");
        return;
    }
    ++connections_;
    bool open = SendAll(client.Get(), "HTTP/1.1 200 OK\r\nConnection: close\r\n"
                                      "Content-Type: multipart/x-mixed-replace; boundary=edge\r\n\r\n");
    for (std::uint32_t number = 0; open && !gone_; ++number) {
        const Mood mood = mood_;
        if (mood == Mood::kHuge) {
            open = SendAll(client.Get(), Part(Frame(number) + std::string(kHugeBytes, 'x'), number % 2 == 0));
        } else if (mood != Mood::kStall) {
            open = SendAll(client.Get(), Part(Frame(number), mood != Mood::kNoLengths));
        }
        // Paces the frames, and notices a client that leaves.
        pollfd waiting{client.Get(), POLLIN | POLLRDHUP, 0};
        open = open && ::poll(&waiting, 1, 40) == 0;
    }
    --connections_;
}

}  // namespace lookhaven::test
