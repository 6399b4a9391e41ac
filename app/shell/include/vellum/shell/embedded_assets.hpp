#pragma once
// The asset table generated from the page's build output at build time (library vellum_shell_assets).

#include "vellum/shell/asset_table.hpp"

namespace vellum::shell {

const AssetTable& embedded_assets();

}  // namespace vellum::shell
