// Merge: every source renumbered into one number space, their objects gathered into a new
// document with one flat page tree, one catalog and one form holding every source's fields.

#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "page_helpers.hpp"
#include "pages_source.hpp"
#include "vellum/doc/catalog.hpp"
#include "vellum/doc/field_tree.hpp"
#include "vellum/doc/split_merge.hpp"
#include "vellum/pdf/text_string.hpp"
#include "vellum/pdf/writer.hpp"
#include "vellum/util/dates.hpp"

namespace vellum::doc {
namespace {

constexpr std::string_view kInfoKeys[] = {"Title", "Author", "Subject", "Keywords", "Creator", "CreationDate"};

struct Source {
  DocModel model;
  std::vector<ObjectRef> pages;
  std::optional<ObjectRef> root;
  const pdf::Dictionary* catalog = nullptr;  // into model.document
};

// The Info of the first source: the six descriptive keys, references replaced by their targets.
pdf::Dictionary first_info(const pdf::Document& doc) {
  pdf::Dictionary info;
  const pdf::Dictionary* source = doc.trailer.dict_at(doc, "Info");
  if (!source) return info;
  for (std::string_view key : kInfoKeys) {
    const pdf::Object* value = source->get(key);
    if (!value) continue;
    if (auto ref = value->as_reference()) {
      const pdf::Object* target = doc.find(*ref);
      if (!target) continue;
      info.set(key, *target);
    } else {
      info.set(key, *value);
    }
  }
  return info;
}

// The objects a merged file leaves out: the sources' page trees, catalogs and outlines.
bool is_left_out(const pdf::Object& object) {
  const pdf::Dictionary* dict = object.dict_or_stream_dict();
  const pdf::Object* type = dict ? dict->get("Type") : nullptr;
  return type && (type->is_name("Page") || type->is_name("Pages") || type->is_name("Catalog") ||
                  type->is_name("Outlines") || type->is_name("Outline"));
}

// Resource dictionaries merged key by key; an entry the kept one already has wins.
void add_missing_resources(const pdf::Document& doc, pdf::Dictionary& kept, const pdf::Dictionary& more) {
  for (std::size_t i = 0; i < more.size(); ++i) {
    const std::string& key = more.keys()[i];
    const pdf::Object value = doc.resolve(more.value_at(i));
    pdf::Object* have = kept.get_mut(key);
    if (!have) {
      kept.set(key, value);
    } else if (pdf::Dictionary* have_dict = have->as_dict_mut(); have_dict && value.as_dict()) {
      for (std::size_t j = 0; j < value.as_dict()->size(); ++j)
        if (!have_dict->contains(value.as_dict()->keys()[j]))
          have_dict->set(value.as_dict()->keys()[j], value.as_dict()->value_at(j));
    }
  }
}

// One form for the merged file: the fields of every source in source order, later top-level
// names that clash renamed, default resources and appearance defaults carried over. `out`
// already holds every object of every source under its merged number. Nothing when no source
// has a form.
std::optional<pdf::Dictionary> merged_form(const std::vector<Source>& sources, pdf::Document& out) {
  std::vector<const pdf::Dictionary*> forms;
  FieldNames every_name;
  bool any_form = false;
  for (const Source& s : sources) {
    const pdf::Dictionary* form = s.catalog ? s.catalog->dict_at(s.model.document, "AcroForm") : nullptr;
    forms.push_back(form);
    any_form = any_form || form;
    every_name.take_all(FieldTree(s.model.document, form));
  }
  if (!any_form) return std::nullopt;

  pdf::Dictionary merged;
  pdf::Array fields, order;
  pdf::Dictionary resources;
  bool need_appearances = false;
  std::int64_t sig_flags = 0;
  std::unordered_set<std::string> earlier_top_names;
  for (std::size_t k = 0; k < sources.size(); ++k) {
    const pdf::Dictionary* form = forms[k];
    if (!form) continue;
    const pdf::Document& doc = sources[k].model.document;
    for (std::size_t i = 0; i < form->size(); ++i) {
      const std::string& key = form->keys()[i];
      if (key == "Fields" || key == "DR" || key == "XFA" || key == "NeedAppearances" || key == "SigFlags" ||
          key == "CO" || merged.contains(key))
        continue;
      merged.set(key, form->value_at(i));
    }
    if (const pdf::Object* value = form->get("NeedAppearances"); value && value->as_bool() && *value->as_bool())
      need_appearances = true;
    sig_flags |= form->integer_at(doc, "SigFlags").value_or(0);
    if (const pdf::Dictionary* dr = form->dict_at(doc, "DR")) add_missing_resources(doc, resources, *dr);
    if (const pdf::Array* co = form->array_at(doc, "CO")) order.insert(order.end(), co->begin(), co->end());

    // Fields inherit DA and Q from their form: where this source's differ from the kept ones,
    // its top-level fields take them along.
    std::unordered_map<std::string, std::string> renamed;
    std::unordered_set<std::string> own_top_names;
    const FieldTree tree(doc, form);
    for (ObjectRef field : tree.top_level()) {
      fields.emplace_back(field);
      pdf::Object* stored = out.follow_mut(field);
      pdf::Dictionary* dict = stored ? stored->as_dict_mut() : nullptr;
      if (!dict) continue;
      for (const char* inherited : {"DA", "Q"}) {
        const pdf::Object* own = form->get(inherited);
        if (own && !dict->contains(inherited) && !(merged.get(inherited) && *merged.get(inherited) == *own))
          dict->set(inherited, *own);
      }
      auto name = field_partial_name(*dict);
      if (!name) continue;
      own_top_names.insert(*name);
      if (!earlier_top_names.contains(*name)) continue;
      auto [at, fresh] = renamed.emplace(*name, std::string());
      if (fresh) at->second = every_name.unique_partial_name("", *name);
      dict->set("T", pdf::pdf_text_string(at->second));
    }
    for (const std::string& name : own_top_names)
      earlier_top_names.insert(renamed.contains(name) ? renamed.at(name) : name);
  }
  merged.set("Fields", pdf::Object(std::move(fields)));
  if (!resources.empty()) merged.set("DR", pdf::Object(std::move(resources)));
  if (need_appearances) merged.set("NeedAppearances", pdf::Object(true));
  if (sig_flags != 0) merged.set("SigFlags", pdf::Object(sig_flags));
  if (!order.empty()) merged.set("CO", pdf::Object(std::move(order)));
  return merged;
}

// The merged document, ready to be written. The sources are read lazily over the given bytes:
// stream data stays a view into them until the merged file is written, and most objects are
// read without qpdf.
std::expected<pdf::Document, PagesError> merged_document(std::span<const pdf::FileBytes> inputs) {
  if (inputs.empty()) return std::unexpected(PagesError::no_merge_sources());
  std::vector<Source> sources;
  sources.reserve(inputs.size());
  std::uint32_t next_number = 1;
  for (const pdf::FileBytes& bytes : inputs) {
    auto model = parse_pages_source_lazily(bytes);
    if (!model) return std::unexpected(model.error());
    // The pages leave their trees: each first takes what it inherited.
    for (ObjectRef page : doc_page_list(*model))
      if (auto copied = copy_inherited_attributes_onto_page(*model, page); !copied)
        return std::unexpected(pages_error_from(copied.error()));
    pdf::renumber(model->document, next_number);
    next_number = model->document.max_object_number + 1;
    Source source{std::move(*model), {}, {}, nullptr};
    source.pages = doc_page_list(source.model);
    for (ObjectRef page : source.pages)
      if (auto end = source.model.document.chain_end(page); !end)
        return std::unexpected(pages_error_from(DocError::load(end.error())));
    source.root = source.model.document.root_ref();
    sources.push_back(std::move(source));
  }
  for (Source& s : sources) s.catalog = Catalog(s.model.document).dict();

  // The kept Pages node and catalog take the numbers of source 1's (or the first that has one).
  std::optional<ObjectRef> pages_ref, catalog_ref;
  const Source* kept_catalog = nullptr;
  for (const Source& s : sources) {
    const std::optional<ObjectRef> tree = s.catalog ? s.catalog->ref_at("Pages") : std::nullopt;
    if (!pages_ref && tree) pages_ref = tree;
    if (s.catalog) {
      if (!catalog_ref) catalog_ref = *s.root;
      kept_catalog = &s;
    }
  }
  if (!pages_ref) return std::unexpected(PagesError::no_pages_in_merge());
  if (!kept_catalog) return std::unexpected(PagesError::no_catalog_in_merge());

  pdf::Document out = pdf::empty_document("1.5");
  PagesRefSet page_set, roots;
  for (const Source& s : sources) {
    page_set.insert(s.pages.begin(), s.pages.end());
    if (s.root) roots.insert(*s.root);
  }
  // In reference order, so each lands at the end of the table; every object but the pages is
  // shared with its source, not copied.
  for (const Source& s : sources) {
    const pdf::ObjectTable& objects = s.model.document.objects;
    for (auto it = objects.begin(); it != objects.end(); ++it) {
      const ObjectRef ref = it.ref();
      const pdf::Object& object = (*it).second;
      if (page_set.contains(ref)) {
        if (const pdf::Dictionary* page = object.as_dict()) {
          pdf::Dictionary dict = *page;
          dict.set("Parent", pdf::Object(*pages_ref));
          out.objects.insert_or_assign(ref, pdf::Object(std::move(dict)));
        }
        continue;
      }
      if (roots.contains(ref) || is_left_out(object)) continue;
      out.objects.share_from(objects, ref);
    }
  }
  pdf::Array kids;
  for (const Source& s : sources) {
    for (ObjectRef page : s.pages) {
      const pdf::Object* object = s.model.document.find(page);
      if (object && object->as_dict()) kids.emplace_back(page);
    }
  }
  out.max_object_number = next_number - 1;

  pdf::Dictionary tree;
  tree.set("Type", pdf::Object::name("Pages"));
  tree.set("Count", pdf::Object(static_cast<std::int64_t>(kids.size())));
  tree.set("Kids", pdf::Object(std::move(kids)));
  out.objects[*pages_ref] = pdf::Object(std::move(tree));

  // The last source's catalog, without what would describe only that source's pages.
  pdf::Dictionary catalog = *kept_catalog->catalog;
  catalog.set("Pages", pdf::Object(*pages_ref));
  for (const char* key : {"Outlines", "PageLabels", "StructTreeRoot", "MarkInfo"}) catalog.remove(key);
  const pdf::Dictionary* first_catalog = sources.front().catalog;
  if (auto metadata = first_catalog ? first_catalog->ref_at("Metadata") : std::nullopt)
    catalog.set("Metadata", pdf::Object(*metadata));
  else
    catalog.remove("Metadata");
  if (auto form = merged_form(sources, out))
    catalog.set("AcroForm", pdf::Object(out.add(pdf::Object(std::move(*form)))));
  else
    catalog.remove("AcroForm");
  out.objects[*catalog_ref] = pdf::Object(std::move(catalog));

  pdf::Dictionary info = first_info(sources.front().model.document);
  info.set("ModDate", pdf::Object::literal(util::pdf_date_from_unix(static_cast<std::int64_t>(util::unix_now()))));
  const ObjectRef info_ref = out.add(pdf::Object(std::move(info)));
  out.trailer.set("Root", pdf::Object(*catalog_ref));
  out.trailer.set("Info", pdf::Object(info_ref));

  // Without the sources, out holds the only copy of each object, so renumbering rewrites them
  // in place instead of copying them.
  sources.clear();
  pdf::renumber(out, 1);
  return out;
}

}  // namespace

std::expected<pdf::Bytes, PagesError> merge_documents(std::span<const pdf::Bytes> inputs) {
  // The caller's bytes outlive the call, and nothing read from them outlives it.
  std::vector<pdf::FileBytes> files;
  files.reserve(inputs.size());
  for (const pdf::Bytes& bytes : inputs) files.emplace_back(nullptr, bytes);
  auto out = merged_document(files);
  if (!out) return std::unexpected(out.error());
  auto written = pdf::write_full(*out);
  if (!written) return std::unexpected(PagesError::write(written.error().message()));
  return std::move(written->bytes);
}

std::expected<pdf::FileBytes, PagesError> merge_files(std::span<const pdf::FileBytes> sources) {
  auto out = merged_document(sources);
  if (!out) return std::unexpected(out.error());
  auto written = pdf::write_full_file(*out);
  if (!written) return std::unexpected(PagesError::write(written.error().message()));
  return std::move(written->file);
}

}  // namespace vellum::doc
