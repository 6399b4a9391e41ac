/*
 * Reads the Info dictionary, sets its ModDate entry and hands the dictionary back, its other
 * entries kept.
 */
#include "mod_date.hpp"

#include "vellum/util/dates.hpp"

namespace vellum::session {

void stamp_mod_date(doc::DocModel& model, std::int64_t now) {
  pdf::Dictionary info = doc::doc_info_dict(model);
  info.set("ModDate", pdf::Object::literal(util::pdf_date_from_unix(now)));
  doc::doc_set_info_dict(model, std::move(info));
}

}  // namespace vellum::session
