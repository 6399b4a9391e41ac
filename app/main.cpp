// VellumCraft: the shell around the PDF back end.

#include "compose.hpp"
#include "vellum/shell/app.hpp"
#include "vellum/shell/embedded_assets.hpp"

int main(int argc, char** argv) {
  return vellum::shell::run_app(argc, argv, vellum::shell::embedded_assets(), vellum::app::compose_backend);
}
