#pragma once

// Asio's awaitable header needs <utility> first under GCC 12 in C++20.
#include <utility>

#include "service/http/server_shared.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

#include <memory>

namespace carvelo::service::detail {

// Serves one accepted socket until it ends: TLS handshake, then requests
// one after another while the peer keeps the connection alive. The caller
// has counted the connection in shared.active; its end takes it off.
void startConnection(boost::asio::ip::tcp::socket socket, std::shared_ptr<boost::asio::ssl::context> tls,
                     std::shared_ptr<ServerShared> shared);

}  // namespace carvelo::service::detail
