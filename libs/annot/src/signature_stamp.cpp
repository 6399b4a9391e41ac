/*
 * Builds a signature stamp on a page from either a vector path or an RGBA picture. Both builders
 * check their input, fit a box of the right aspect into the placement and write a content stream
 * for it, then share add_signature_stamp, which wraps the content in a form and hangs the
 * annotation on the page. Fitting happens in the space of the displayed page and the result is
 * turned back to user space, so /Rotate is dealt with in UprightSpace alone. Nothing is added to
 * the model until the input and the fitted size have been accepted.
 */
#include <cfloat>
#include <cmath>

#include <zlib.h>

#include "vellum/annot/annotation.hpp"
#include "vellum/annot/signature.hpp"
#include "vellum/doc/annotations.hpp"
#include "vellum/doc/page_tree.hpp"
#include "vellum/pdf/text_string.hpp"
#include "vellum/util/sizes.hpp"

namespace vellum::annot {

namespace {

using pdf::Object;

// Compressed image data is kept only when it saves at least this much.
constexpr std::size_t kMinimumSaving = 20;

pdf::Array box_array(const util::Rect& b) { return {Object(b.x0), Object(b.y0), Object(b.x1), Object(b.y1)}; }

// The data deflated at the best level, when that is at least kMinimumSaving bytes shorter.
std::optional<pdf::Bytes> deflated(const pdf::Bytes& raw) {
  // size goes in as the capacity and comes back as the length written, hence the resize at the
  // end. compressBound covers the worst case, so incompressible data does not run out of room.
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  pdf::Bytes out(size);
  if (compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), Z_BEST_COMPRESSION) != Z_OK) {
    return std::nullopt;
  }
  // Written as a sum because the sizes are unsigned and a difference would wrap when the packed
  // data is the larger. Of 100 raw bytes, 80 packed are kept and 81 are not.
  if (size + kMinimumSaving > raw.size()) return std::nullopt;
  out.resize(size);
  return out;
}

// An image stream of the samples, Flate-compressed when that pays.
pdf::Stream image_stream(pdf::Dictionary dict, pdf::Bytes samples) {
  pdf::Stream stream;
  // The filter entry and the packed bytes are set together. If deflating fails or does not pay,
  // the raw samples go out with no Filter, which is equally valid.
  if (auto packed = deflated(samples)) {
    dict.set("Filter", Object::name("FlateDecode"));
    samples = std::move(*packed);
  }
  stream.dict = std::move(dict);
  stream.set_bytes(std::move(samples));
  return stream;
}

// The colour space fixes the samples expected per pixel, three bytes for DeviceRGB and one for
// DeviceGray, so it must match the data handed to image_stream.
pdf::Dictionary image_dict(std::uint32_t width, std::uint32_t height, const char* colour_space) {
  pdf::Dictionary d;
  d.set("Type", Object::name("XObject"));
  d.set("Subtype", Object::name("Image"));
  d.set("Width", Object(static_cast<std::int64_t>(width)));
  d.set("Height", Object(static_cast<std::int64_t>(height)));
  d.set("ColorSpace", Object::name(colour_space));
  d.set("BitsPerComponent", Object(8));
  return d;
}

// Also refuses infinity and NaN, so a size that passes can be written as a number.
bool positive(float v) { return std::isfinite(v) && v > 0; }

// Writes the appearance and the annotation, and puts the annotation on the page.
std::expected<doc::ObjectRef, AnnotError> add_signature_stamp(doc::DocModel& model, std::uint32_t page_index,
                                                              const util::Rect& box, std::string content,
                                                              pdf::Dictionary resources,
                                                              const SignaturePlacement& placement) {
  pdf::Stream form;
  form.dict.set("Type", Object::name("XObject"));
  form.dict.set("Subtype", Object::name("Form"));
  // BBox and the annotation's Rect are the same box, so fitting one to the other moves nothing and
  // the content can be drawn directly in page coordinates.
  form.dict.set("BBox", box_array(box));
  form.dict.set("Resources", std::move(resources));
  form.set_bytes(pdf::Bytes(content.begin(), content.end()));
  const doc::ObjectRef appearance = doc::doc_add_object(model, Object(std::move(form)));

  pdf::Dictionary ap;
  // A stream has to be an indirect object in a PDF, so the form is added to the model first and
  // only referred to here.
  ap.set("N", Object(appearance));
  pdf::Dictionary annotation;
  annotation.set("Type", Object::name("Annot"));
  annotation.set("Subtype", Object::name("Stamp"));
  annotation.set("Name", Object::name("Signature"));
  annotation.set("Rect", box_array(box));
  annotation.set("AP", std::move(ap));
  annotation.set("F", Object(4));
  if (placement.contents) annotation.set("Contents", pdf::pdf_text_string(*placement.contents));
  if (placement.modified) annotation.set("M", Object::literal(*placement.modified));
  const doc::ObjectRef ref = doc::doc_add_object(model, Object(std::move(annotation)));
  if (auto added = doc::doc_add_page_annotation(model, page_index, ref); !added) {
    return std::unexpected(AnnotError::from_doc(std::move(added.error())));
  }
  return ref;
}

// The short form for a matrix without turn or shear; the arguments are the first, fourth, fifth
// and sixth entries.
std::string cm_line(float a, float d, float e, float f) {
  return annot_format_number(a) + " 0 0 " + annot_format_number(d) + " " + annot_format_number(e) + " " +
         annot_format_number(f) + " cm";
}

using Matrix = std::array<float, 6>;

std::string cm_line(const Matrix& m) {
  std::string line;
  for (const float v : m) line += annot_format_number(v) + " ";
  return line + "cm";
}

// Where a stamp is drawn: upright as the page is shown. On a turned page (/Rotate 90, 180 or
// 270) the placement is fitted and drawn in the displayed page and turned onto user space, so a
// name reads across and a picture stands as the user sees the page; an upright page draws in
// user space itself, byte for byte as before.
struct UprightSpace {
  std::optional<util::PageFrame> turned;  // set for a turned page

  // The placement (user space) in the space drawn in.
  util::Rect drawn(const util::Rect& rect) const { return turned ? turned->displayed_rect(rect) : rect; }
  // A box of the space drawn in, on the page.
  util::Rect on_page(const util::Rect& box) const { return turned ? turned->user_rect(box) : box; }
  // The "cm" that draws the unit content of `inner` (a matrix in the space drawn in) on the page.
  std::string cm(const Matrix& inner) const {
    // Entries 1 and 2 of the matrix are dropped on an upright page, so a caller must leave them
    // zero, as both builders do.
    if (!turned) return cm_line(inner[0], inner[3], inner[4], inner[5]);
    return cm_line(turned->user_matrix_of(inner));
  }
};

std::expected<UprightSpace, AnnotError> upright_space(const doc::DocModel& model, std::uint32_t page_index) {
  auto frame = doc::page_frame(model, page_index);
  if (!frame) return std::unexpected(AnnotError::from_doc(std::move(frame.error())));
  // An unturned page leaves the frame empty, which makes drawn and on_page return their argument
  // unchanged.
  if (frame->rotation == 0) return UprightSpace{};
  return UprightSpace{*frame};
}

}  // namespace

// Gives the largest box of the wanted aspect (width over height) centred in the rectangle. In 100
// by 50, an aspect of 4 is bound by the width and gives 100 by 25, moved up by 12.5; an aspect of
// 1 is bound by the height and gives 50 by 50, moved right by 25.
util::Rect fit_signature_box(const util::Rect& rect, float aspect) {
  // A zero, negative or non-finite aspect falls back to a square.
  const float a = positive(aspect) ? aspect : 1.0f;
  const float w = rect.x1 - rect.x0;
  const float h = rect.y1 - rect.y0;
  // The floor on the height avoids a division by zero for a flat rectangle. The box then comes out
  // with no height, which both builders refuse.
  const float r = w / std::fmax(h, FLT_EPSILON);
  float fw = w;
  float fh = w / a;
  if (r > a) {
    fh = h;
    fw = h * a;
  }
  const float ox = rect.x0 + (w - fw) * 0.5f;
  const float oy = rect.y0 + (h - fh) * 0.5f;
  return util::Rect{ox, oy, ox + fw, oy + fh};
}

std::expected<doc::ObjectRef, AnnotError> build_vector_signature(doc::DocModel& model, std::uint32_t page_index,
                                                                 const VectorSignatureDto& signature,
                                                                 const std::array<float, 3>& color,
                                                                 const SignaturePlacement& placement) {
  auto commands = parse_signature_path(signature.path);
  if (!commands) return std::unexpected(std::move(commands.error()));
  auto space = upright_space(model, page_index);
  if (!space) return std::unexpected(std::move(space.error()));
  // On a page turned by a quarter, width and height trade places, so the placement is taken to the
  // displayed page before the aspect is applied.
  const util::Rect box = fit_signature_box(space->drawn(placement.rect), signature.aspect);
  // The path is in units of its own height, so the box height is the scale for both axes; the
  // width follows from the aspect.
  const float s = box.y1 - box.y0;
  if (!positive(s)) return std::unexpected(AnnotError::no_geometry());

  // Path y runs downwards and PDF y upwards, hence the negative scale with the origin at the top
  // edge: y = 0 lands on box.y1 and y = 1 on box.y0.
  std::string content = "q " + annot_format_number(color[0]) + " " + annot_format_number(color[1]) + " " +
                        annot_format_number(color[2]) + " rg " + space->cm({s, 0, 0, -s, box.x0, box.y1}) + "\n";
  auto point = [&content](float x, float y) {
    content += signature_format_number(x);
    content += ' ';
    content += signature_format_number(y);
    content += ' ';
  };
  for (const PathCommand& command : *commands) {
    if (const auto* m = std::get_if<MoveTo>(&command)) {
      point(m->x, m->y);
      content += "m\n";
    } else if (const auto* l = std::get_if<LineTo>(&command)) {
      point(l->x, l->y);
      content += "l\n";
    } else if (const auto* c = std::get_if<CurveTo>(&command)) {
      point(c->x1, c->y1);
      point(c->x2, c->y2);
      point(c->x, c->y);
      content += "c\n";
    } else {
      content += "h\n";
    }
  }
  // One fill covers all the contours together, so that under the nonzero winding rule an inner
  // contour running the other way stays a hole. Filling them one by one would paint the holes in.
  content += "f\nQ\n";
  return add_signature_stamp(model, page_index, space->on_page(box), std::move(content), pdf::Dictionary{}, placement);
}

std::expected<doc::ObjectRef, AnnotError> build_image_signature(doc::DocModel& model, std::uint32_t page_index,
                                                                const SignatureImage& image,
                                                                const SignaturePlacement& placement) {
  // The size check must come first: the aspect divides by the height, and the loop below reads
  // four bytes at a time on the strength of this length.
  const auto bytes = util::rgba_byte_count(image.width, image.height);
  const bool size_ok = image.width > 0 && image.height > 0 && bytes && *bytes == image.rgba.size();
  if (!size_ok) return std::unexpected(AnnotError::image_size(image.rgba.size(), image.width, image.height));

  auto space = upright_space(model, page_index);
  if (!space) return std::unexpected(std::move(space.error()));
  const util::Rect box = fit_signature_box(space->drawn(placement.rect),
                                           static_cast<float>(image.width) / static_cast<float>(image.height));
  const float fw = box.x1 - box.x0;
  const float fh = box.y1 - box.y0;
  // A stamp scaled to nothing would be written and never seen.
  if (!positive(fw) || !positive(fh)) return std::unexpected(AnnotError::no_geometry());

  pdf::Bytes rgb;
  pdf::Bytes alpha;
  const std::size_t pixels = image.rgba.size() / 4;
  rgb.reserve(pixels * 3);
  alpha.reserve(pixels);
  bool translucent = false;
  // PDF image samples carry no interleaved alpha, so each RGBA pixel is split: three bytes go to
  // the colour image and the fourth to what may become its mask.
  for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
    rgb.insert(rgb.end(), image.rgba.begin() + static_cast<std::ptrdiff_t>(i),
               image.rgba.begin() + static_cast<std::ptrdiff_t>(i + 3));
    alpha.push_back(image.rgba[i + 3]);
    translucent = translucent || image.rgba[i + 3] < 255;
  }

  pdf::Dictionary picture = image_dict(image.width, image.height, "DeviceRGB");
  // An opaque picture needs no mask and gets no second object. Otherwise the mask is added first,
  // because the picture's dictionary must hold its reference.
  if (translucent) {
    const doc::ObjectRef mask = doc::doc_add_object(
        model, Object(image_stream(image_dict(image.width, image.height, "DeviceGray"), std::move(alpha))));
    picture.set("SMask", Object(mask));
  }
  const doc::ObjectRef im0 = doc::doc_add_object(model, Object(image_stream(std::move(picture), std::move(rgb))));

  pdf::Dictionary xobjects;
  // This name must be the one the content stream draws with Do.
  xobjects.set("Im0", Object(im0));
  pdf::Dictionary resources;
  resources.set("XObject", std::move(xobjects));
  // PDF paints an image into the unit square with its top row at y = 1, so unlike the vector path
  // it needs no flip: the scale is positive and the origin is the lower left corner.
  std::string content = "q " + space->cm({fw, 0, 0, fh, box.x0, box.y0}) + " /Im0 Do Q\n";
  return add_signature_stamp(model, page_index, space->on_page(box), std::move(content), std::move(resources),
                             placement);
}

}  // namespace vellum::annot
