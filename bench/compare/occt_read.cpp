// Times OpenCASCADE's STEP reader on one exchange file, for comparison with
// our own open. Only STEPControl_Reader::ReadFile is measured: it scans the
// file, builds OCCT's entity model and resolves references, which is the
// closest match to "read and hold every instance". TransferRoots (turning the
// model into shapes) has no counterpart in a viewer of NC programs and is
// left out on purpose.
//
// Output, one line each, so that run.sh can pick the figures up:
//   occt_status <IFSelect_ReturnStatus name>
//   occt_entities <entities in the model>
//   occt_unknown <entities OCCT could not map to a type and kept undefined>
//   occt_read_seconds <wall time of ReadFile alone>
// Exit status 0 when ReadFile reports IFSelect_RetDone, 1 otherwise, 2 usage.

#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <STEPControl_Reader.hxx>
#include <StepData_StepModel.hxx>
#include <StepData_UndefinedEntity.hxx>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

const char* StatusName(IFSelect_ReturnStatus status)
{
    switch (status) {
    case IFSelect_RetVoid: return "IFSelect_RetVoid";
    case IFSelect_RetDone: return "IFSelect_RetDone";
    case IFSelect_RetError: return "IFSelect_RetError";
    case IFSelect_RetFail: return "IFSelect_RetFail";
    case IFSelect_RetStop: return "IFSelect_RetStop";
    }
    return "unknown";
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: occt_read FILE\n");
        return 2;
    }
    // OCCT prints a line for every entity it cannot map; on a STEP-NC file
    // that is most of them. Keeping the printers means timing the terminal,
    // so they are dropped unless the caller asks for them.
    if (!std::getenv("OCCT_READ_VERBOSE"))
        Message::DefaultMessenger()->RemovePrinters(STANDARD_TYPE(Message_Printer));

    STEPControl_Reader reader;
    const auto start = std::chrono::steady_clock::now();
    const IFSelect_ReturnStatus status = reader.ReadFile(argv[1]);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;

    // STEP-NC's own entities are unknown to OCCT's protocols; it keeps them
    // as undefined entities, so the count tells how much it really typed.
    Standard_Integer entities = 0;
    Standard_Integer unknown = 0;
    const Handle(StepData_StepModel) model = reader.StepModel();
    if (!model.IsNull()) {
        entities = model->NbEntities();
        for (Standard_Integer i = 1; i <= entities; ++i)
            if (model->Value(i)->IsKind(STANDARD_TYPE(StepData_UndefinedEntity)))
                ++unknown;
    }

    std::printf("occt_status %s\n", StatusName(status));
    std::printf("occt_entities %d\n", static_cast<int>(entities));
    std::printf("occt_unknown %d\n", static_cast<int>(unknown));
    std::printf("occt_read_seconds %.3f\n", elapsed.count());
    return status == IFSelect_RetDone ? 0 : 1;
}
