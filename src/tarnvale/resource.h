// What every platform resource object is: the resource's JSON record as the
// platform sent it, and the transport it was fetched through, which every
// object it makes inherits. Getters and setters touch only the record; the
// helpers below are the resource's requests.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "lib/errors/errors.h"
#include "tarnvale/endpoint.h"

namespace zv::tarnvale {

template <class Info>
class Resource {
 public:
  const Info& info() const { return info_; }
  const std::shared_ptr<apiServerEndpoint>& transport() const { return transport_; }

 protected:
  Resource(Info info, std::shared_ptr<apiServerEndpoint> transport)
      : info_(std::move(info)), transport_(std::move(transport)) {}

  // GET of the resource's address into a fresh record, which replaces the
  // whole record on success; on failure the record stays as it was.
  errors::Error reloadFrom(const std::string& url) {
    Info fresh;
    auto next = transport_->get(url, emptyPayload(), fresh);
    if (!next) return next.error();
    info_ = std::move(fresh);
    return nullptr;
  }

  // Sends the changes; the answer goes to a scratch record, the object is
  // not refreshed.
  errors::Error patchAt(const std::string& url, const Payload& changes) {
    Info scratch;
    return transport_->patch(url, changes, scratch);
  }

  // The object stays usable as a local record.
  errors::Error deleteAt(const std::string& url) { return transport_->del(url, emptyPayload()); }

  Info info_;
  std::shared_ptr<apiServerEndpoint> transport_;
};

}  // namespace zv::tarnvale
