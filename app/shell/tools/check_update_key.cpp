// Configure-time check of VELLUM_UPDATE_PUBKEY, with the parser the application itself uses:
// exits 0 for a usable key, else prints why and exits 1.

#include <iostream>

#include "updater/minisign_key.hpp"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const auto key = vellum::shell::updater::parse_configured_key(argv[1]);
  if (key) return 0;
  std::cout << key.error().message();
  return 1;
}
