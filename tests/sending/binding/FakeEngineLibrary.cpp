// An outside engine library for the binding tests: the engine's functions under the names without the
// leading underscore, answering from memory and recording what it was asked.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {
std::vector<std::string> gCalls;
std::string gLastId;
bool gQueueFails = false;
}

extern "C" {

using TChange = void (*)(const char*, const char*);

// What the library was asked, one call a line.
const char* FakeEngineCalls()
{
    static std::string all;
    all.clear();
    for (const auto& c : gCalls) all += c + "\n";
    return all.c_str();
}
void FakeEngineQueueFails(int fails) { gQueueFails = fails != 0; }
void FakeEngineReset() { gCalls.clear(); gQueueFails = false; }

int32_t ShowWizardNew(void*, uintptr_t, int32_t test, uint16_t param, TChange)
{
    gCalls.push_back("ShowWizardNew " + std::to_string(test) + " " + std::to_string(param));
    return -1;
}
int32_t AddXML(const char* xml, const char* title, const char** refId)
{
    gCalls.push_back(std::string("AddXML ") + (title ? title : "(null)") + " " + (xml ? xml : ""));
    if (gQueueFails) return 0;
    gLastId = "?FAKE1";
    *refId = gLastId.c_str();
    return -1;
}
int32_t GetStatus(const char* refId, const char** refIdOut, int32_t* status, const char** statusTxt, const char** upo,
                  int32_t, int32_t onLine, const char** errors)
{
    gCalls.push_back(std::string("GetStatus ") + refId + " " + std::to_string(onLine));
    static const char* ref = "REF-FAKE";
    *refIdOut = ref;
    *status = 200;
    *statusTxt = "przyjęte przez atrapę";
    *upo = "<Potwierdzenie/>";
    if (errors) *errors = nullptr;
    return -1;
}
int32_t RemoveXML(const char* refId)
{
    gCalls.push_back(std::string("RemoveXML ") + (refId ? refId : "(null)"));
    return -1;
}
uint16_t SetEngineMode(uint8_t) { return 65535; }
int32_t ExtractDaneAutoryzujace(const char*, const char**, const char**) { return 0; }

}
