// Loading libmox-wql-brelif beside the libraries of the schemas it imports, as
// the middleware does: Brelif.proto registers once, after its dependencies, and
// its classes serve the generated factory.

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/generated_message_reflection.h>
#include <google/protobuf/message.h>

#include "Kivif.pb.h"
#include "Vantif.pb.h"
#include "moxTypes.pb.h"
#include "wql.pb.h"

namespace {

using google::protobuf::DescriptorPool;

// Keeps the imported schemas' libraries linked even with --as-needed.
void useImportedSchemas()
{
    // One symbol from each library is enough: the two messages tie in wql and Kivif, the enum
    // check Vantif, and the table address moxTypes.
    tarn::mox::wql::rr::WqlHeader header;
    generated::wql::kivif::KivException ex;
    (void)header;
    (void)ex;
    (void)generated::wql::vantif::MovementState_IsValid(0);
    (void)&descriptor_table_moxTypes_2eproto;
}

// Shared by the tests below, so they work in any order and when run alone.
void* loadBinding()
{
    // The static makes the load happen once, and a failed one is remembered as null. RTLD_NOW
    // turns an unresolved symbol into a failure here instead of at a later call. RTLD_NODELETE
    // keeps the library mapped, because the generated pool goes on pointing into it.
    static void* handle = dlopen(BRELIF_WQL_LIBRARY, RTLD_NOW | RTLD_NODELETE);
    return handle;
}

}  // namespace

TEST(SchemaRegistration, ImportedSchemasAreRegisteredBeforeLoading)
{
    useImportedSchemas();
    const auto* pool = DescriptorPool::generated_pool();
    for (const char* name : {"wql.proto", "moxTypes.proto", "Vantif.proto", "Kivif.proto"})
        EXPECT_NE(pool->FindFileByName(name), nullptr) << name;
    // RTLD_NOLOAD only asks whether the library is mapped already. If another test ran first in
    // this process, it is, and Brelif.proto is rightly in the pool, so the check for its absence
    // applies only to a fresh process.
    if (dlopen(BRELIF_WQL_LIBRARY, RTLD_NOW | RTLD_NOLOAD) == nullptr) {
        EXPECT_EQ(pool->FindFileByName("Brelif.proto"), nullptr);
    }
}

TEST(SchemaRegistration, LoadingRegistersBrelifProtoOnce)
{
    void* handle = loadBinding();
    ASSERT_NE(handle, nullptr) << dlerror();
    // A second load of the mapped library runs no initialiser again.
    void* again = dlopen(BRELIF_WQL_LIBRARY, RTLD_NOW | RTLD_NODELETE);
    // For a library already mapped, dlopen returns the same handle and raises its count; the
    // dlclose gives back just that second reference.
    ASSERT_EQ(again, handle);
    dlclose(again);
    using Getter = const google::protobuf::internal::DescriptorTable* (*)();
    // dlsym knows only linker names, so the C++ function is asked for in mangled form: 38 is the
    // length of its name and the final v means no parameters.
    auto getter = reinterpret_cast<Getter>(dlsym(handle, "_Z38descriptor_table_Brelif_2eproto_getterv"));
    ASSERT_NE(getter, nullptr) << dlerror();
    const auto* table = getter();
    // A global variable keeps its plain name, so the table can also be looked up directly; both
    // ways must lead to the same object.
    ASSERT_EQ(static_cast<const void*>(table), dlsym(handle, "descriptor_table_Brelif_2eproto"));
    EXPECT_STREQ(table->filename, "Brelif.proto");
    EXPECT_EQ(table->num_messages, 79);
    ASSERT_EQ(table->num_deps, 4);
    // The table lists its dependencies in byte order, capitals first, whereas the descriptor below
    // keeps the order of the imports. The two arrays therefore differ on purpose.
    const char* tableDeps[] = {"Kivif.proto", "Vantif.proto", "moxTypes.proto", "wql.proto"};
    for (int i = 0; i < 4; ++i) EXPECT_STREQ(table->deps[i]->filename, tableDeps[i]) << i;
    // Compared by address: a second table for wql.proto would carry the same file name and pass
    // the loop above.
    EXPECT_EQ(table->deps[3], &descriptor_table_wql_2eproto);  // the middleware library's table, not a copy

    const auto* file = DescriptorPool::generated_pool()->FindFileByName("Brelif.proto");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->package(), "generated.wql.brelif");
    EXPECT_EQ(file->syntax(), google::protobuf::FileDescriptor::SYNTAX_PROTO2);
    ASSERT_EQ(file->dependency_count(), 4);
    const char* deps[] = {"wql.proto", "moxTypes.proto", "Vantif.proto", "Kivif.proto"};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(file->dependency(i)->name(), deps[i]) << i;
    EXPECT_EQ(file->public_dependency_count(), 0);
    EXPECT_EQ(file->weak_dependency_count(), 0);
    EXPECT_EQ(file->service_count(), 0);
    EXPECT_EQ(file->extension_count(), 0);

    // This count must hold before the positions are read, since message_type does not accept an
    // index past the end.
    ASSERT_EQ(file->message_type_count(), 79);
    // (position counted from 1, message)
    const std::pair<int, const char*> positions[] = {{1, "LcsPtpStatusSv"},
                                                     {11, "PsPositionSetPointsSv"},
                                                     {12, "PsCmds_PowerOn_In"},
                                                     {25, "PsCmds_Call"},
                                                     {26, "PsCmds_Request"},
                                                     {27, "PsCmds_PowerOn_Out"},
                                                     {40, "PsCmds_Return"},
                                                     {41, "PsCmds_Reply"},
                                                     {42, "SaMovementStatesSv"},
                                                     {51, "LegPositionSetPoints"},
                                                     {52, "SaCmds_SetMirrorShape_In"},
                                                     {64, "SaCmds_Call"},
                                                     {65, "SaCmds_Request"},
                                                     {66, "SaCmds_SetMirrorShape_Out"},
                                                     {78, "SaCmds_Return"},
                                                     {79, "SaCmds_Reply"}};
    // The samples sit at the borders of the groups. Positions 12 to 24 leave room for 13 PsCmds
    // inputs and 27 to 39 for as many outputs; 52 to 63 and 66 to 77 do the same for 12 SaCmds
    // commands.
    for (const auto& [pos, name] : positions) EXPECT_EQ(file->message_type(pos - 1)->name(), name) << pos;
    ASSERT_EQ(file->enum_type_count(), 1);
    EXPECT_EQ(file->enum_type(0)->full_name(), "generated.wql.brelif.ActuationMode");
    EXPECT_EQ(file->enum_type(0)->value_count(), 3);

    int withoutFields = 0;
    for (int i = 0; i < file->message_type_count(); ++i) {
        const auto* d = file->message_type(i);
        // The comparison adds 1 for a message without fields.
        withoutFields += d->field_count() == 0;
        EXPECT_EQ(d->nested_type_count(), 0) << d->name();
        for (int f = 0; f < d->field_count(); ++f) {
            const auto* field = d->field(f);
            // Packed and repeated must go together. Only numbers, bools and enums can be packed,
            // so this also rules out repeated strings and messages.
            EXPECT_EQ(field->is_packed(), field->is_repeated()) << field->full_name();
            if (field->containing_oneof() != nullptr) {
                EXPECT_EQ(field->label(), google::protobuf::FieldDescriptor::LABEL_OPTIONAL) << field->full_name();
            }
            // With no declared defaults, reading an unset field yields the zero value of its type.
            EXPECT_FALSE(field->has_default_value()) << field->full_name();
        }
    }
    // Fits the commands without arguments: 10 of the 13 in PsCmds and 9 of the 12 in SaCmds.
    EXPECT_EQ(withoutFields, 19);
}

TEST(SchemaRegistration, LoadedClassesServeTheGeneratedFactory)
{
    ASSERT_NE(loadBinding(), nullptr) << dlerror();
    // The class is reached by name through the pool, since this test includes no header of
    // Brelif.proto.
    const auto* d = DescriptorPool::generated_pool()->FindMessageTypeByName("generated.wql.brelif.PsCmds_Request");
    ASSERT_NE(d, nullptr);
    const auto* prototype = google::protobuf::MessageFactory::generated_factory()->GetPrototype(d);
    ASSERT_NE(prototype, nullptr);
    // The factory keeps the prototype; what New returns belongs to the caller.
    std::unique_ptr<google::protobuf::Message> request(prototype->New());
    // The length is given because the bytes contain zeros; built from the literal alone, the
    // string would end after 0x0a.
    const std::string powerOn("\x0a\x00\x12\x02\x0a\x00", 6);
    ASSERT_TRUE(request->ParseFromString(powerOn));
    EXPECT_EQ(request->GetTypeName(), "generated.wql.brelif.PsCmds_Request");
    // Reflection returns the header as a plain Message, whose descriptor still tells its real
    // class. Descriptors are compared by address.
    const auto* header = request->GetReflection()->GetMessage(*request, d->FindFieldByName("header")).GetDescriptor();
    // The header type is the one class of the middleware's library, not a copy.
    EXPECT_EQ(header, tarn::mox::wql::rr::RequestHeader::descriptor());
}
