// The slot catalogue as JSON: copied from the descriptors, every member
// present, readers in the order given.
#include "studio/export/catalogue_json.hpp"

#include <gtest/gtest.h>

#include "core/json.hpp"
#include "studio/readers/registry.hpp"
#include "studio/readers/user_info.hpp"

namespace orv::studio {
namespace {

// The three slots differ where the output branches: one has a unit, two have none and must show
// null, and one is multivalued. A range of "list" alone leaves multivalued false here, while the
// LinkML form turns it into true. Object members are written alphabetically, but kinds, takes and
// slots keep the order they were given.
TEST(CatalogueJson, OneObjectPerReaderWithItsSlots) {
  ReaderInfo info;
  info.id = "demo";
  info.version = "2";
  info.label = "Demo";
  info.description = "A demo reader.";
  info.kinds = {FileKind::Video, FileKind::Activity};
  info.takes = {"claim.place", "imprints"};
  info.slow = true;
  info.slots = {{"demo.size", "Size", "number", "The size.", "byte", false},
                {"demo.list", "List", "list", "Items.", std::nullopt, false},
                {"demo.many", "Many", "text", "Texts.", std::nullopt, true}};
  const ReaderInfo* list[] = {&info};
  EXPECT_EQ(core::write_json(catalogue_to_json(list)),
            R"([{"description":"A demo reader.","id":"demo","kinds":["video","activity"],"label":"Demo",)"
            R"("slots":[{"description":"The size.","id":"demo.size","label":"Size","multivalued":false,)"
            R"("range":"number","unit":"byte"},{"description":"Items.","id":"demo.list","label":"List",)"
            R"("multivalued":false,"range":"list","unit":null},{"description":"Texts.","id":"demo.many",)"
            R"("label":"Many","multivalued":true,"range":"text","unit":null}],"slow":true,)"
            R"("takes":["claim.place","imprints"],"version":"2"}])");
  // No readers gives an empty array, not null.
  EXPECT_EQ(core::write_json(catalogue_to_json({})), "[]");
}

TEST(CatalogueJson, BuiltInReadersThenTheUserLast) {
  auto registry = build_reader_registry(Tools{});
  const core::Json catalogue = catalogue_to_json(reader_infos(*registry));
  // The extra entry is the user, who fills slots too but is not among the registry's readers;
  // reader_infos adds that descriptor after them. The size is asserted first because the loop
  // below indexes by reader position.
  ASSERT_EQ(catalogue.size(), registry->readers.size() + 1);
  for (size_t i = 0; i < registry->readers.size(); ++i)
    EXPECT_EQ(catalogue[i]["id"], registry->readers[i]->info().id);
  const core::Json& user = catalogue.back();
  EXPECT_EQ(user["id"], "user");
  EXPECT_EQ(user["version"], "1");
  EXPECT_EQ(user["slow"], false);
  EXPECT_EQ(user["takes"], core::Json::array());
  EXPECT_EQ(user["kinds"], core::Json::array({"activity", "audio", "video", "image", "text", "binary"}));
  EXPECT_EQ(user["slots"][0]["id"], "claim.place");
  EXPECT_EQ(user["slots"][0]["unit"], nullptr);
  EXPECT_EQ(user["slots"][1]["unit"], "m");
  // These checks pick readers by id, so they do not depend on position, and one that is absent
  // from the registry is simply not checked.
  for (const auto& reader : catalogue) {
    if (reader["id"] == "activity") { EXPECT_EQ(reader["kinds"], core::Json::array({"activity"})); }
    if (reader["id"] == "file") { EXPECT_EQ(reader["kinds"].size(), 6u); }
    if (reader["id"] == "pelk") { EXPECT_EQ(reader["takes"], core::Json::array({"imprints"})); }
    for (const auto& slot : reader["slots"]) {
      // A missing unit must still appear as a member with the value null, so presence is tested
      // rather than value.
      EXPECT_TRUE(slot.contains("unit")) << slot["id"];
      if (slot["id"] == "activity.channels") { EXPECT_EQ(slot["multivalued"], false); }
    }
  }
}

}  // namespace
}  // namespace orv::studio
