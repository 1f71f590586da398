#pragma once

#include "service/http/https_get.h"
#include "service/identity/remote_key_source.h"

#include <functional>
#include <string>
#include <string_view>

namespace carvelo::service {

// The key document of an external identity service, fetched from `url`
// over HTTPS. A failed fetch or an answer other than 200 is logged and
// gives no document.
KeyDocumentFetch httpsKeyDocumentFetch(std::string url, HttpsGetOptions options,
                                       std::function<void(std::string_view line)> log = {});

}  // namespace carvelo::service
