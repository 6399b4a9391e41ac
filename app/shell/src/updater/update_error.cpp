/*
 * Builds the text shown for an update failure by joining a fixed sentence for the kind with the
 * detail its creator supplied. Kinds whose sentence is complete ignore the detail, so anything put
 * there for them is not shown.
 */
#include "updater/update_error.hpp"

namespace vellum::shell::updater {

std::string UpdateError::message() const {
  switch (kind) {
    case Kind::NotSetUp: return "updates are not set up in this build";
    case Kind::InsecureEndpoint: return "The configured updater endpoint must use a secure protocol like `https`.";
    case Kind::InsecureUrl: return "refused to download from " + detail + ": updates are fetched over https only";
    case Kind::Network: return "could not reach the update server: " + detail;
    case Kind::HttpStatus: return "the update server answered " + detail;
    // The detail is the whole sentence here, so whoever raises this kind must write it to be read
    // alone.
    case Kind::TooLarge: return detail;
    case Kind::BadFeed: return "the release feed cannot be read: " + detail;
    case Kind::NoPackage: return "the release feed has no package for " + detail;
    case Kind::BadKey: return "the update public key of this build is not usable: " + detail;
    case Kind::BadSignature: return "the update package failed verification: " + detail;
    case Kind::Install: return "the update could not be installed: " + detail;
    case Kind::NotWritable:
      return "the update could not be installed: the application folder " + detail + " cannot be written by this user";
    case Kind::UnknownUpdate: return "there is no pending update " + detail;
    case Kind::NotDownloaded: return "the update has not been downloaded yet";
    case Kind::Busy: return "this update is already being downloaded or installed";
  }
  // Reached only when kind holds none of the listed values. The switch has no default, which lets
  // a compiler warn when a new Kind lacks its text.
  return detail;
}

}  // namespace vellum::shell::updater
