/*
 * Gives the engine the types, constants and function table it needs to call Pdfium through
 * pointers found at run time. The function list is expanded twice, here into the members of the
 * table and in load_pdfium_library into one symbol lookup per name, so a function is added in one
 * place. The lookup goes by name alone and casts to the type declared here: a wrong parameter or
 * return type still compiles and binds, then misbehaves when called. The records cross the library
 * boundary too, so the order and types of their members are fixed by Pdfium. bind_pdfium
 * initialises the library before an Engine sees the table.
 */
#pragma once
// Our own declarations of the parts of Pdfium's C interface the engine calls, written from its
// documented API (no Pdfium header exists on these machines). The library is opened with
// dlopen and every function below is resolved by name into one table (pdfium_binding.cpp).
//
// Conventions of the C interface: FPDF_WIDESTRING and the unsigned short buffers are UTF-16LE;
// string getters are two-call (ask for the length in bytes including the terminator, then fill);
// FPDF_BOOL is an int where nonzero is true.

#include <cstddef>

namespace vellum::engine::pdfium {

// Opaque handles.
struct Document_;
// These types are declared and never defined here, so a handle cannot be dereferenced or deleted,
// and passing one kind where another is expected does not compile. A page from FPDF_LoadPage goes
// back through FPDF_ClosePage, before its document closes.
struct Page_;
// Made from an open page by FPDFText_LoadPage and released by FPDFText_ClosePage; closing the page
// does not release it, so it goes first.
struct TextPage_;
// Whether it comes from FPDFBitmap_CreateEx or FPDFImageObj_GetRenderedBitmap, the caller releases
// it with FPDFBitmap_Destroy. A buffer the caller supplied to FPDFBitmap_CreateEx stays the
// caller's.
struct Bitmap_;
// Belongs to its page and ends with it. Once FPDFPage_RemoveObject succeeds the caller owns the
// object and has to pass it to FPDFPageObj_Destroy.
struct PageObject_;
// Borrowed from its path object, so it has no release function and must not outlive the path.
struct PathSegment_;
// Each handle from FPDFPage_GetAnnot is released with FPDFPage_CloseAnnot, which leaves the
// annotation itself on the page.
struct Annotation_;
// Closed with FPDFDOC_ExitFormFillEnvironment before its document. The FPDF_FORMFILLINFO it was
// made from must stay alive until then, because Pdfium keeps the pointer.
struct FormHandle_;
using FPDF_DOCUMENT = Document_*;
using FPDF_PAGE = Page_*;
using FPDF_TEXTPAGE = TextPage_*;
using FPDF_BITMAP = Bitmap_*;
using FPDF_PAGEOBJECT = PageObject_*;
using FPDF_PATHSEGMENT = PathSegment_*;
using FPDF_ANNOTATION = Annotation_*;
using FPDF_FORMHANDLE = FormHandle_*;

using FPDF_BOOL = int;
using FPDF_DWORD = unsigned long;
using FPDF_WCHAR = unsigned short;
using FPDF_WIDESTRING = const FPDF_WCHAR*;
using FPDF_BYTESTRING = const char*;

extern "C" {

// Random access to a document's bytes; Pdfium calls m_GetBlock for each block it reads.
struct FPDF_FILEACCESS {
  // The length in bytes, fixed when the document is opened; it is as wide as a pointer on 64-bit
  // Linux, so files past 4 GiB fit there.
  unsigned long m_FileLen;
  // The position counts from the start of the file. Nonzero means the whole size was written to
  // the buffer; a short read has to answer 0, since there is no way to report a partial count.
  int (*m_GetBlock)(void* param, unsigned long position, unsigned char* buffer, unsigned long size);
  // Handed back unchanged as the callback's first argument. Pdfium reads on demand after the load
  // returns, so what this points to must live until the document is closed.
  void* m_Param;
};

// Sink of a save; WriteBlock answers nonzero on success.
struct FPDF_FILEWRITE {
  int version;  // 1
  // Called repeatedly during one save, with consecutive pieces to append in order. The record
  // itself comes back as self, so a sink can keep its state in a larger object that begins with
  // this record.
  int (*WriteBlock)(FPDF_FILEWRITE* self, const void* data, unsigned long size);
};

// The form-fill information record. The engine uses no callback: it hands Pdfium a zeroed
// record of version 2, so every member has to be here for Pdfium to read nulls.
struct FPDF_FORMFILLINFO {
  // Decides how far into the record Pdfium reads, so it has to be set after zeroing; a record left
  // at 0 names no version at all.
  int version;
  // Version 1.
  void* Release;
  // The callbacks are plain pointers because they are only ever null here: a data pointer and a
  // function pointer have the same size on Linux, which keeps the offsets right. Installing one
  // would need its real signature.
  void* FFI_Invalidate;
  void* FFI_OutputSelectedRect;
  void* FFI_SetCursor;
  void* FFI_SetTimer;
  void* FFI_KillTimer;
  void* FFI_GetLocalTime;
  void* FFI_OnChange;
  void* FFI_GetPage;
  void* FFI_GetCurrentPage;
  void* FFI_GetRotation;
  void* FFI_ExecuteNamedAction;
  void* FFI_SetTextFieldFocus;
  void* FFI_DoURIAction;
  void* FFI_DoGoToAction;
  // Points to a record of its own rather than to a function; left null, it keeps a Pdfium built
  // with JavaScript from running a document's scripts.
  void* m_pJsPlatform;
  // Version 2.
  FPDF_BOOL xfa_disabled;
  // The int before this is followed by four bytes of padding on a 64-bit build, so the pointers
  // from here on stay aligned. Moving or dropping a member would shift the rest away from where
  // Pdfium looks.
  void* FFI_DisplayCaret;
  void* FFI_GetCurrentPageIndex;
  void* FFI_SetCurrentPage;
  void* FFI_GotoURL;
  void* FFI_GetPageViewRect;
  void* FFI_PageEvent;
  void* FFI_PopupMenu;
  void* FFI_OpenFile;
  void* FFI_EmailTo;
  void* FFI_UploadTo;
  void* FFI_GetPlatform;
  void* FFI_GetLanguage;
  void* FFI_DownloadFromURL;
  void* FFI_PostRequestURL;
  void* FFI_PutRequestURL;
  // Version 3 (never read for version 2; kept so the record is never shorter than Pdfium's).
  void* FFI_OnFocusChange;
  void* FFI_DoURIActionWithKeyboardModifier;
};

// In page points with y growing upward, so top is normally the larger: an unturned Letter page is
// left 0, top 792, right 612, bottom 0. The order matters when filling by position, and it is not
// shared by the calls that take separate pointers: FPDFPageObj_GetBounds goes left, bottom, right,
// top and FPDFText_GetCharBox left, right, bottom, top.
struct FS_RECTF {
  float left;
  float top;
  float right;
  float bottom;
};

// In points, with the page's rotation already applied: a Letter page turned by 90 degrees answers
// 792 by 612. page_frame therefore pairs this size with a rotation of 0, as turning it again would
// swap the sides back.
struct FS_SIZEF {
  float width;
  float height;
};

// Maps x to a*x + c*y + e and y to b*x + d*y + f. With 2, 0, 0, 2, 10, 20 the point (3, 4) lands
// on (16, 28). For turned or skewed content b and c are not zero, so a and d alone do not give the
// scale.
struct FS_MATRIX {
  float a, b, c, d, e, f;
};

// Four separate corners, since the outline of a turned object is not an upright rectangle; its
// upright box runs from the smallest to the largest of the x values and of the y values.
struct FS_QUADPOINTSF {
  float x1, y1, x2, y2, x3, y3, x4, y4;
};

// The width and height are pixels of the stored image, not its size on the page. They are 32-bit,
// so a product has to be widened first, as estimated_page_bytes does: 70000 x 70000 is
// 4,900,000,000, past the 32-bit limit of 4,294,967,295.
struct FPDF_IMAGEOBJ_METADATA {
  unsigned int width;
  unsigned int height;
  // Follows from the size at which the image is placed: 300 pixels across 72 points come to 300
  // dpi, and the same image placed twice as wide to 150.
  float horizontal_dpi;
  float vertical_dpi;
  // This and the colour space are only worked out when the page is passed along with the image;
  // with a null page they stay 0.
  unsigned int bits_per_pixel;
  int colorspace;
  // Links the image to the document's structure, for instance its alternative text; -1 means it
  // has none.
  int marked_content_id;
};

}  // extern "C"

// FPDF_GetLastError codes.
inline constexpr unsigned long kErrUnknown = 1;
// The code describes the last failure and is not defined after a success, so it has to be read
// right after the failed call, before another call replaces it.
inline constexpr unsigned long kErrFile = 2;
inline constexpr unsigned long kErrFormat = 3;
// Answered for a missing password as well as a wrong one, so the code alone does not tell the two
// apart.
inline constexpr unsigned long kErrPassword = 4;
// The document uses a security scheme Pdfium does not support; unlike the password error, another
// password does not help.
inline constexpr unsigned long kErrSecurity = 5;
inline constexpr unsigned long kErrPage = 6;

// Bitmap formats.
inline constexpr int kBitmapGray = 1;
// Three bytes a pixel, blue first. Rows may be padded, so the next row starts at the stride and
// not at width x 3.
inline constexpr int kBitmapBgr = 2;
// Four bytes a pixel with the last one unused; it must not be read as alpha.
inline constexpr int kBitmapBgrx = 3;
inline constexpr int kBitmapBgra = 4;

// Render flags.
inline constexpr int kRenderAnnot = 0x01;
// Flags are combined bitwise, so both together are 0x11. This one swaps red and blue, writing red
// first into a bitmap whose format is named blue first.
inline constexpr int kRenderReverseByteOrder = 0x10;

// FPDFPageObj_GetType.
inline constexpr int kPageObjText = 1;
inline constexpr int kPageObjPath = 2;
// The FPDFImageObj functions apply to this type alone, so estimated_page_bytes checks the type
// before asking for metadata.
inline constexpr int kPageObjImage = 3;

// FPDFPathSegment_GetType.
inline constexpr int kSegmentLineTo = 0;
// One cubic curve takes three consecutive segments of this type: two control points, then the end
// point. A reader that treats each as a point on the curve draws the wrong shape.
inline constexpr int kSegmentBezierTo = 1;
// Starts a new subpath. Closing has no type of its own: it is a flag on the subpath's last
// segment, read with FPDFPathSegment_GetClose.
inline constexpr int kSegmentMoveTo = 2;

// FPDFPath_GetDrawMode fill modes.
inline constexpr int kFillModeNone = 0;

// FPDF_IMAGEOBJ_METADATA colour spaces.
inline constexpr int kColorSpaceDeviceGray = 1;
// Other colour spaces have values of their own, so an image that is not gray is not necessarily
// RGB.
inline constexpr int kColorSpaceDeviceRgb = 2;

// Annotation subtypes.
inline constexpr int kAnnotWidget = 20;
inline constexpr int kAnnotXfaWidget = 24;
inline constexpr int kAnnotPopup = 16;

// Annotation flags (FPDFAnnot_GetFlags), as the PDF's /F.
inline constexpr int kAnnotFlagHidden = 0x2;
inline constexpr int kAnnotFlagPrint = 0x4;
// Hides the annotation on screen but not on paper: flags of 0x24 print without showing, while 0x6
// does neither because hidden overrides print.
inline constexpr int kAnnotFlagNoView = 0x20;

// FPDFPage_Flatten: what to flatten, and its answers.
inline constexpr int kFlattenForPrint = 1;  // FLAT_PRINT
inline constexpr int kFlattenFailed = 0;
// Pdfium has a third answer, 2, when there was nothing to flatten, so a result other than success
// is not yet a failure.
inline constexpr int kFlattenSuccess = 1;

// FPDFAnnot_GetFormFieldType.
inline constexpr int kFieldUnknown = 0;
// Keeps no value, unlike the other button types, whose state FPDFAnnot_IsChecked reads.
inline constexpr int kFieldPushButton = 1;
inline constexpr int kFieldCheckBox = 2;
// The buttons of a group share one field, each as a widget of its own, so the checked state
// belongs to the widget and not to the name.
inline constexpr int kFieldRadioButton = 3;
inline constexpr int kFieldComboBox = 4;
// May have several options selected at once, so the selection is asked option by option with
// FPDFAnnot_IsOptionSelected.
inline constexpr int kFieldListBox = 5;
inline constexpr int kFieldTextField = 6;
inline constexpr int kFieldSignature = 7;
// The XFA types repeat the ordinary ones under other numbers, so code switching on the type has to
// handle both. The numbers here skip 11, which a range test from 9 to 15 would let in.
inline constexpr int kFieldXfaCheckBox = 9;
inline constexpr int kFieldXfaComboBox = 10;
inline constexpr int kFieldXfaListBox = 12;
inline constexpr int kFieldXfaPushButton = 13;
inline constexpr int kFieldXfaSignature = 14;
inline constexpr int kFieldXfaTextField = 15;

// FPDFAnnot_GetValueType object types.
inline constexpr int kObjectString = 3;
inline constexpr int kObjectName = 4;
// PDF allows some text entries to be either a string or a stream, so the type is worth asking
// before the value is read as a string.
inline constexpr int kObjectStream = 7;

// Every function the engine calls: X(return type, name, parameter list).
#define VELLUM_PDFIUM_FUNCTIONS(X)                                                                                    \
  X(void, FPDF_InitLibrary, ())                                                                                       \
  X(FPDF_DOCUMENT, FPDF_LoadCustomDocument, (FPDF_FILEACCESS * file, FPDF_BYTESTRING password))                       \
  X(FPDF_DOCUMENT, FPDF_LoadMemDocument64, (const void* data, std::size_t size, FPDF_BYTESTRING password))            \
  X(unsigned long, FPDF_GetLastError, ())                                                                             \
  X(void, FPDF_CloseDocument, (FPDF_DOCUMENT document))                                                               \
  X(int, FPDF_GetPageCount, (FPDF_DOCUMENT document))                                                                 \
  X(FPDF_PAGE, FPDF_LoadPage, (FPDF_DOCUMENT document, int index))                                                    \
  X(void, FPDF_ClosePage, (FPDF_PAGE page))                                                                           \
  X(float, FPDF_GetPageWidthF, (FPDF_PAGE page))                                                                      \
  X(float, FPDF_GetPageHeightF, (FPDF_PAGE page))                                                                     \
  X(int, FPDFPage_GetRotation, (FPDF_PAGE page))                                                                      \
  X(FPDF_BOOL, FPDF_GetPageBoundingBox, (FPDF_PAGE page, FS_RECTF * rect))                                            \
  X(FPDF_BOOL, FPDF_GetPageSizeByIndexF, (FPDF_DOCUMENT document, int index, FS_SIZEF* size))                         \
  X(FPDF_BOOL, FPDF_SaveAsCopy, (FPDF_DOCUMENT document, FPDF_FILEWRITE * sink, FPDF_DWORD flags))                    \
  X(FPDF_FORMHANDLE, FPDFDOC_InitFormFillEnvironment, (FPDF_DOCUMENT document, FPDF_FORMFILLINFO * info))             \
  X(void, FPDFDOC_ExitFormFillEnvironment, (FPDF_FORMHANDLE form))                                                    \
  X(int, FPDF_GetFormType, (FPDF_DOCUMENT document))                                                                  \
  X(void, FPDF_FFLDraw,                                                                                               \
    (FPDF_FORMHANDLE form, FPDF_BITMAP bitmap, FPDF_PAGE page, int start_x, int start_y, int size_x, int size_y,      \
     int rotate, int flags))                                                                                          \
  X(FPDF_BITMAP, FPDFBitmap_CreateEx, (int width, int height, int format, void* buffer, int stride))                  \
  X(void, FPDF_RenderPageBitmap,                                                                                      \
    (FPDF_BITMAP bitmap, FPDF_PAGE page, int start_x, int start_y, int size_x, int size_y, int rotate, int flags))    \
  X(int, FPDFBitmap_GetFormat, (FPDF_BITMAP bitmap))                                                                  \
  X(void*, FPDFBitmap_GetBuffer, (FPDF_BITMAP bitmap))                                                                \
  X(int, FPDFBitmap_GetStride, (FPDF_BITMAP bitmap))                                                                  \
  X(int, FPDFBitmap_GetWidth, (FPDF_BITMAP bitmap))                                                                   \
  X(int, FPDFBitmap_GetHeight, (FPDF_BITMAP bitmap))                                                                  \
  X(void, FPDFBitmap_Destroy, (FPDF_BITMAP bitmap))                                                                   \
  X(FPDF_TEXTPAGE, FPDFText_LoadPage, (FPDF_PAGE page))                                                               \
  X(void, FPDFText_ClosePage, (FPDF_TEXTPAGE text))                                                                   \
  X(int, FPDFText_CountChars, (FPDF_TEXTPAGE text))                                                                   \
  X(unsigned int, FPDFText_GetUnicode, (FPDF_TEXTPAGE text, int index))                                               \
  X(FPDF_BOOL, FPDFText_GetLooseCharBox, (FPDF_TEXTPAGE text, int index, FS_RECTF* rect))                             \
  X(FPDF_BOOL, FPDFText_GetCharBox,                                                                                   \
    (FPDF_TEXTPAGE text, int index, double* left, double* right, double* bottom, double* top))                        \
  X(FPDF_BOOL, FPDFText_GetCharOrigin, (FPDF_TEXTPAGE text, int index, double* x, double* y))                         \
  X(unsigned long, FPDFText_GetFontInfo,                                                                              \
    (FPDF_TEXTPAGE text, int index, void* buffer, unsigned long length, int* flags))                                  \
  X(int, FPDFText_GetFontWeight, (FPDF_TEXTPAGE text, int index))                                                     \
  X(double, FPDFText_GetFontSize, (FPDF_TEXTPAGE text, int index))                                                    \
  X(FPDF_BOOL, FPDFText_GetMatrix, (FPDF_TEXTPAGE text, int index, FS_MATRIX* matrix))                                \
  X(int, FPDFText_IsGenerated, (FPDF_TEXTPAGE text, int index))                                                       \
  X(float, FPDFText_GetCharAngle, (FPDF_TEXTPAGE text, int index))                                                    \
  X(int, FPDFPage_CountObjects, (FPDF_PAGE page))                                                                     \
  X(FPDF_PAGEOBJECT, FPDFPage_GetObject, (FPDF_PAGE page, int index))                                                 \
  X(int, FPDFPageObj_GetType, (FPDF_PAGEOBJECT object))                                                               \
  X(FPDF_BOOL, FPDFPageObj_GetRotatedBounds, (FPDF_PAGEOBJECT object, FS_QUADPOINTSF * corners))                      \
  X(FPDF_BOOL, FPDFPageObj_GetBounds, (FPDF_PAGEOBJECT object, float* left, float* bottom, float* right, float* top)) \
  X(FPDF_BOOL, FPDFPageObj_GetFillColor,                                                                              \
    (FPDF_PAGEOBJECT object, unsigned int* r, unsigned int* g, unsigned int* b, unsigned int* a))                     \
  X(FPDF_PAGEOBJECT, FPDFText_GetTextObject, (FPDF_TEXTPAGE text, int index))                                         \
  X(int, FPDFTextObj_GetTextRenderMode, (FPDF_PAGEOBJECT text))                                                       \
  X(FPDF_BOOL, FPDFPageObj_GetMatrix, (FPDF_PAGEOBJECT object, FS_MATRIX * matrix))                                   \
  X(FPDF_BOOL, FPDFImageObj_GetImageMetadata,                                                                         \
    (FPDF_PAGEOBJECT image, FPDF_PAGE page, FPDF_IMAGEOBJ_METADATA * metadata))                                       \
  X(int, FPDFImageObj_GetImageFilterCount, (FPDF_PAGEOBJECT image))                                                   \
  X(unsigned long, FPDFImageObj_GetImageFilter,                                                                       \
    (FPDF_PAGEOBJECT image, int index, void* buffer, unsigned long length))                                           \
  X(unsigned long, FPDFImageObj_GetImageDataRaw, (FPDF_PAGEOBJECT image, void* buffer, unsigned long length))         \
  X(FPDF_BITMAP, FPDFImageObj_GetRenderedBitmap, (FPDF_DOCUMENT document, FPDF_PAGE page, FPDF_PAGEOBJECT image))     \
  X(FPDF_BOOL, FPDFPath_GetDrawMode, (FPDF_PAGEOBJECT path, int* fill_mode, FPDF_BOOL* stroke))                       \
  X(int, FPDFPath_CountSegments, (FPDF_PAGEOBJECT path))                                                              \
  X(FPDF_PATHSEGMENT, FPDFPath_GetPathSegment, (FPDF_PAGEOBJECT path, int index))                                     \
  X(FPDF_BOOL, FPDFPathSegment_GetPoint, (FPDF_PATHSEGMENT segment, float* x, float* y))                              \
  X(int, FPDFPathSegment_GetType, (FPDF_PATHSEGMENT segment))                                                         \
  X(FPDF_BOOL, FPDFPathSegment_GetClose, (FPDF_PATHSEGMENT segment))                                                  \
  X(int, FPDFPage_GetAnnotCount, (FPDF_PAGE page))                                                                    \
  X(FPDF_ANNOTATION, FPDFPage_GetAnnot, (FPDF_PAGE page, int index))                                                  \
  X(void, FPDFPage_CloseAnnot, (FPDF_ANNOTATION annot))                                                               \
  X(int, FPDFAnnot_GetSubtype, (FPDF_ANNOTATION annot))                                                               \
  X(int, FPDFAnnot_GetFlags, (FPDF_ANNOTATION annot))                                                                 \
  X(FPDF_BOOL, FPDFAnnot_SetFlags, (FPDF_ANNOTATION annot, int flags))                                                \
  X(int, FPDFPage_Flatten, (FPDF_PAGE page, int usage))                                                               \
  X(FPDF_BOOL, FPDFPage_RemoveObject, (FPDF_PAGE page, FPDF_PAGEOBJECT object))                                       \
  X(void, FPDFPageObj_Destroy, (FPDF_PAGEOBJECT object))                                                              \
  X(FPDF_BOOL, FPDFPage_GenerateContent, (FPDF_PAGE page))                                                            \
  X(FPDF_BOOL, FPDFAnnot_GetRect, (FPDF_ANNOTATION annot, FS_RECTF * rect))                                           \
  X(FPDF_BOOL, FPDFAnnot_HasKey, (FPDF_ANNOTATION annot, FPDF_BYTESTRING key))                                        \
  X(int, FPDFAnnot_GetValueType, (FPDF_ANNOTATION annot, FPDF_BYTESTRING key))                                        \
  X(unsigned long, FPDFAnnot_GetStringValue,                                                                          \
    (FPDF_ANNOTATION annot, FPDF_BYTESTRING key, FPDF_WCHAR * buffer, unsigned long length))                          \
  X(FPDF_BOOL, FPDFAnnot_SetStringValue, (FPDF_ANNOTATION annot, FPDF_BYTESTRING key, FPDF_WIDESTRING value))         \
  X(int, FPDFAnnot_GetFormFieldType, (FPDF_FORMHANDLE form, FPDF_ANNOTATION annot))                                   \
  X(unsigned long, FPDFAnnot_GetFormFieldName,                                                                        \
    (FPDF_FORMHANDLE form, FPDF_ANNOTATION annot, FPDF_WCHAR * buffer, unsigned long length))                         \
  X(unsigned long, FPDFAnnot_GetFormFieldValue,                                                                       \
    (FPDF_FORMHANDLE form, FPDF_ANNOTATION annot, FPDF_WCHAR * buffer, unsigned long length))                         \
  X(int, FPDFAnnot_GetFormFieldFlags, (FPDF_FORMHANDLE form, FPDF_ANNOTATION annot))                                  \
  X(FPDF_BOOL, FPDFAnnot_IsChecked, (FPDF_FORMHANDLE form, FPDF_ANNOTATION annot))                                    \
  X(int, FPDFAnnot_GetOptionCount, (FPDF_FORMHANDLE form, FPDF_ANNOTATION annot))                                     \
  X(unsigned long, FPDFAnnot_GetOptionLabel,                                                                          \
    (FPDF_FORMHANDLE form, FPDF_ANNOTATION annot, int index, FPDF_WCHAR* buffer, unsigned long length))               \
  X(FPDF_BOOL, FPDFAnnot_IsOptionSelected, (FPDF_FORMHANDLE form, FPDF_ANNOTATION annot, int index))                  \
  X(unsigned long, FPDFAnnot_GetFormFieldExportValue,                                                                 \
    (FPDF_FORMHANDLE form, FPDF_ANNOTATION annot, FPDF_WCHAR * buffer, unsigned long length))                         \
  X(void, FORM_OnAfterLoadPage, (FPDF_PAGE page, FPDF_FORMHANDLE form))                                               \
  X(void, FORM_OnBeforeClosePage, (FPDF_PAGE page, FPDF_FORMHANDLE form))

// The bound functions, one pointer per name above.
struct Api {
// An entry such as X(int, FPDF_GetPageCount, (FPDF_DOCUMENT document)) becomes a member int
// (*FPDF_GetPageCount)(FPDF_DOCUMENT document), so a call through the table reads like a direct
// one.
#define VELLUM_PDFIUM_MEMBER(ret, name, params) ret(*name) params = nullptr;
  // The members are null only until load_pdfium_library has filled them. It returns a table only
  // when each name was found, so callers need no null checks; in turn, one listed name the library
  // lacks fails the whole binding.
  VELLUM_PDFIUM_FUNCTIONS(VELLUM_PDFIUM_MEMBER)
#undef VELLUM_PDFIUM_MEMBER
};

}  // namespace vellum::engine::pdfium
