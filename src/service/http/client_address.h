#pragma once

#include <boost/asio/ip/address.hpp>

#include <string>

namespace carvelo::service {

// What a client is known by, from its TCP peer address (never from a header
// it could write): IPv4 as dotted text, also when it arrives mapped into
// IPv6; IPv6 by its /64, since one subscriber commonly holds the whole /64.
std::string clientAddressOf(const boost::asio::ip::address& peer);

}  // namespace carvelo::service
