// Thumbnails out of XMP packets: by namespace, in element and attribute form, the rest kept.
#include <gtest/gtest.h>

#include "vellum/metadata/xmp.hpp"

namespace vellum::metadata {
namespace {

// The XMP namespace is bound to the prefix xap here, not the usual xmp, so a removal that searched
// for the literal text xmp:Thumbnails would miss it.
constexpr const char* kPacket =
    "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
    "<rdf:Description rdf:about=\"\" xmlns:xap=\"http://ns.adobe.com/xap/1.0/\" "
    "xmlns:xmpGImg=\"http://ns.adobe.com/xap/1.0/g/img/\" xap:CreatorTool=\"Tool\">\n"
    "<xap:Thumbnails><rdf:Alt><rdf:li rdf:parseType=\"Resource\"><xmpGImg:image>SECRETJPEG</xmpGImg:image>"
    "</rdf:li></rdf:Alt></xap:Thumbnails>\n"
    "</rdf:Description></rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>";

TEST(XmpThumbnails, GoWhateverTheirPrefixWithEverythingElseKept) {
  auto out = remove_xmp_thumbnails(kPacket);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->find("SECRETJPEG"), std::string::npos);
  // Searching for the bare word also catches a stray end tag or an emptied element left behind
  // after the image data is gone.
  EXPECT_EQ(out->find("Thumbnails"), std::string::npos);
  EXPECT_NE(out->find("xap:CreatorTool=\"Tool\""), std::string::npos);
  EXPECT_NE(out->find("<?xpacket end=\"w\"?>"), std::string::npos);
}

TEST(XmpThumbnails, AttributeFormAndOtherNamespacesAndMalformedPackets) {
  // Two attributes share the local name Thumbnails, and only the one whose prefix resolves to the
  // XMP namespace may go.
  const std::string attribute =
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
      "<rdf:Description xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmlns:o=\"urn:other\" xmp:Thumbnails=\"X\" "
      "o:Thumbnails=\"keep\"/></rdf:RDF></x:xmpmeta>";
  auto out = remove_xmp_thumbnails(attribute);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->find("xmp:Thumbnails"), std::string::npos);
  EXPECT_NE(out->find("o:Thumbnails=\"keep\""), std::string::npos);
  // Unclosed elements yield nothing at all rather than a partly changed text.
  EXPECT_EQ(remove_xmp_thumbnails("<a><b>"), std::nullopt);
  EXPECT_EQ(remove_xmp_thumbnails("<a><u:Thumbnails/></a>"), std::nullopt);  // an undeclared prefix
  const std::string plain = "<a xmlns=\"urn:x\"><b/></a>";
  // A packet without thumbnails must come back byte for byte; the optional compares equal to the
  // string only when it holds one.
  EXPECT_EQ(remove_xmp_thumbnails(plain), plain);
}

}  // namespace
}  // namespace vellum::metadata
