#pragma once
// The one error of the self-update: checking the release feed, downloading, verifying and
// installing a package. message() is the text the page shows.

#include <string>

namespace vellum::shell::updater {

struct UpdateError {
  enum class Kind {
    NotSetUp,          // this build has no release feed or no public key
    InsecureEndpoint,  // the configured feed is not https
    InsecureUrl,       // a package URL or a redirect that is not https; detail: the URL
    Network,           // the request failed; detail: what and why
    HttpStatus,        // detail: the URL and the status
    TooLarge,          // detail: what, and its limit
    BadFeed,           // detail: what is wrong with the feed
    NoPackage,         // the feed offers nothing for this platform; detail: the platform
    BadKey,            // the configured public key; detail: why
    BadSignature,      // the package does not verify; detail: why
    Install,           // detail: why
    NotWritable,       // detail: the application folder
    UnknownUpdate,     // detail: the resource id
    NotDownloaded,     // install before download
    Busy,              // a download or an install of this update is already running
  };
  Kind kind = Kind::Network;
  std::string detail;

  std::string message() const;
};

}  // namespace vellum::shell::updater
