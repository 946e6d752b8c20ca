/*
 * Pairs the materials of the module's scene with library materials through a rule table, then logs
 * the pairs, copies properties or moves nodes. The constructor registers the parameters;
 * processEvent turns their changes into table edits, file actions or runs. The rules are the
 * shared state: grid edits and loading change them, the grid is rebuilt from them, and a run reads
 * them in table order. A run takes the first rule whose mask fits and whose target finds a library
 * material, and falls back on equal names when the default rule is on.
 */
#include "materialassign/materialassign.h"

#include "base/loghelper.h"
#include "kernel/events/event.h"
#include "kernel/events/eventhandler.h"
#include "kernel/io/filereplacer.h"
#include "kernel/kernel.h"
#include "kernel/params/guiparaminfo.h"
#include "kernel/params/parameterregistry.h"
#include "scene/materials/material.h"
#include "scene/scene.h"
#include "scene/scenemanager.h"

#include <wx/file.h>
#include <wx/stream.h>

#include <unordered_map>

namespace KELO {

namespace {

// A table file is a few kilobytes; anything this large is no table.
constexpr wxFileOffset MAX_TABLE_FILE_BYTES = 64 * 1024 * 1024;

// A signed integer after blanks; -1 when there are no digits. The index moves past what was read.
long ReadGridNumber(const wxString& text, std::size_t& at)
{
    while (at < text.size() && wxString(" \t\n\r").Find(text[at]) != wxNOT_FOUND) ++at;
    // A sign must touch its digits, because blanks are skipped before it but not after it: " -3"
    // gives -3, "- 3" gives -1. EditTable refuses negative numbers, so it need not tell a missing
    // number from a negative one.
    bool negative = false;
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
    long value = 0;
    bool digits = false;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        digits = true;
        // Growth stops at nine significant digits, which keeps the value inside a 32-bit long.
        // Further digits are still consumed, so the index ends behind the whole number:
        // "1234567890" gives 123456789 with the index after the 0.
        if (value < 100000000) value = value * 10 + long(text[at] - '0');
        ++at;
    }
    if (!digits) return -1;
    return negative ? -value : value;
}

// Steps over the separator behind a number, whichever character it is. It has to be a non-blank
// one: blanks are passed first, so in "1 0" the 0 itself would be taken as the separator. At the
// end of the text the index stays there.
void SkipBlanksAndOne(const wxString& text, std::size_t& at)
{
    while (at < text.size() && wxString(" \t\n\r").Find(text[at]) != wxNOT_FOUND) ++at;
    if (at < text.size()) ++at;
}

}  // namespace

// What one call of assignMaterialsAction remembers from material to material. It is built anew for
// each call, so IDs of copies from an earlier run are not reused.
struct MaterialAssign::AssignRun {
    // Set when the library is the scene being changed; its materials can then be assigned
    // directly, without a copy.
    bool sameScene = false;
    std::unordered_map<std::uint32_t, std::uint32_t> copied;   // library material ID -> ID in the scene
};

Module* MaterialAssign::Create(const ModuleID& id, const wxString& name, Kernel* kernel)
{
    return new MaterialAssign(id, name, kernel);
}

// The instance number is part of the ID, so two instances of the module keep separate parameters.
ParameterID MaterialAssign::Make(const wxString& parameterName, const wxString& help) const
{
    return ParameterID(name, parameterName, std::uint16_t(moduleID.Instance()), help);
}

MaterialAssign::MaterialAssign(const ModuleID& id, const wxString& name, Kernel* kernel)
    : SceneModule(id, name, MODULE_SCENE, kernel)
{
    // The IDs come first, because the registrations and updateTableParam below use them.
    librarySceneParamID = Make("materialLibrarySceneID", "ID of scene to use as material library.");
    tableFileID = Make("tableFile", "File name (and path) for material assign table used by load and save.");
    loadID = Make("load", "Load assign table from file.");
    saveID = Make("save", "Save assign table to file.");
    defaultRuleID = Make("defaultRule", "Default rule means: materials with the same name.");
    simulateID = Make("simulateAssigning", "Only log what will happen.");
    assignPropertiesID = Make("assignProperties", "Only material properties will be changed.");
    assignMaterialsID = Make("assignMaterials", "New materials will be assigned to nodes.");
    tableID = Make("table", "Assing table.");

    EventHandler* handler = kernel ? kernel->GetEventHandler() : nullptr;
    // Returns the value the registry gives back rather than the default, and the members are set
    // from that, so they agree with what the page is sent. Without a kernel the default itself is
    // used and nothing is posted.
    const auto registerParam = [&](const ParameterID& param, const wxString& defaultValue, GUIParamInfo info) {
        const wxString value = kernel ? kernel->GetParameters().Set(param, defaultValue, wxString()) : defaultValue;
        info.id = param;
        if (handler) handler->PostToMainThread(NewEvent<Event::GUI_PARAM_REGISTER>(info, value), true);
        return value;
    };
    std::uint32_t library = GetSceneID();
    const wxString libraryText = registerParam(librarySceneParamID, wxString::Format("%lu", static_cast<unsigned long>(GetSceneID())),
                                               GUIParamInfo(librarySceneParamID, CONTROL_SCENE_ID));
    // The library variable already holds the module's scene ID, which is also the default text, so
    // there is a starting value before the text is parsed.
    ParseChangedID(libraryText, librarySceneParamID, library, 0xFFFF);
    librarySceneID = std::uint16_t(library);
    // The library is the user's choice; the scene to change is the current one unless one was chosen.
    FollowCurrentScene();
    GUIParamInfo fileInfo(tableFileID, CONTROL_FILE);
    fileInfo.option = "open";
    fileInfo.wildcard = "MaterialAssign settings *.txt|*.txt";
    tableFileName = registerParam(tableFileID, "MaterialAssignTable.txt", fileInfo);
    registerParam(loadID, wxString(), GUIParamInfo(loadID, CONTROL_BUTTON));
    registerParam(saveID, wxString(), GUIParamInfo(saveID, CONTROL_BUTTON));
    useDefaultRule = ParseBoolParam(registerParam(defaultRuleID, "1", GUIParamInfo(defaultRuleID, CONTROL_CHECKBOX)));
    registerParam(simulateID, wxString(), GUIParamInfo(simulateID, CONTROL_BUTTON));
    registerParam(assignPropertiesID, wxString(), GUIParamInfo(assignPropertiesID, CONTROL_BUTTON));
    registerParam(assignMaterialsID, wxString(), GUIParamInfo(assignMaterialsID, CONTROL_BUTTON));
    updateTableParam(false);
    updateTableParam(true);
}

MaterialAssign::~MaterialAssign() = default;

// ---- the grid --------------------------------------------------------------------------------------

wxArrayString MaterialAssign::MakeGridItems(bool withExtraRow) const
{
    const std::size_t rows = rules.size() + (withExtraRow ? 1 : 0);
    wxArrayString items;
    // The order of the items is fixed: this header with the column and row counts, two column
    // titles, one label per row, then the cells row by row. One rule plus the extra row gives 1 +
    // 2 + 2 + 4 = 9 items. The row count must include the extra row, or labels and cells no longer
    // fit the header.
    items.Add(wxString::Format("2,%lu,20,40", static_cast<unsigned long>(rows)));
    items.Add("Material mask");
    items.Add("Target material");
    // Labels count from 1 while EditTable counts from 0: the row labelled "1" is rules[0].
    for (std::size_t row = 0; row < rules.size(); ++row) items.Add(wxString::Format("%lu", static_cast<unsigned long>(row + 1)));
    if (withExtraRow) items.Add("new");
    for (const MaterialAssignRule& rule : rules) {
        items.Add("0," + rule.mask);
        items.Add("0," + rule.target);
    }
    if (withExtraRow) {
        items.Add("0,");
        items.Add("0,");
    }
    return items;
}

void MaterialAssign::updateTableParam(bool withExtraRow)
{
    Kernel* kernel = GetKernel();
    GUIParamInfo info(tableID, CONTROL_GRID);
    info.items = MakeGridItems(withExtraRow);
    // The cells travel as items, not as the parameter's value. The value is set to empty, and
    // EditTable ignores it if it comes back as a change.
    const wxString value = kernel ? kernel->GetParameters().Set(tableID, wxString(), wxString()) : wxString();
    if (EventHandler* handler = kernel ? kernel->GetEventHandler() : nullptr)
        handler->PostToMainThread(NewEvent<Event::GUI_PARAM_REGISTER>(info, value), true);
}

void MaterialAssign::EditTable(const wxString& value)
{
    // The value is column, separator, row, separator, text. With two rules, "1,0,steel*" sets the
    // target of the first rule and "0,2,wood*" appends a third rule with that mask.
    std::size_t at = 0;
    const long column = ReadGridNumber(value, at);
    SkipBlanksAndOne(value, at);
    const long row = ReadGridNumber(value, at);
    SkipBlanksAndOne(value, at);
    if (column < 0 || row < 0) return;   // also the empty value the module sets itself
    wxString text = value.Mid(at);
    if (const std::size_t lineBreak = text.find_first_of("\r\n"); lineBreak != wxString::npos) text.Truncate(lineBreak);

    if (std::size_t(row) < rules.size()) {
        // This reference points into the vector and is invalid once the rule is erased below. A
        // column other than 0 counts as the target.
        MaterialAssignRule& rule = rules[std::size_t(row)];
        (column == 0 ? rule.mask : rule.target) = text;
        // Clearing both cells of a row deletes its rule. The rows below move up, so the grid must
        // be sent again; an edit that keeps the row needs no rebuild.
        if (rule.mask.empty() && rule.target.empty()) {
            rules.erase(rules.begin() + row);
            updateTableParam(true);
        }
        return;
    }
    // A row at or past the end of the table lands here, not just the one labelled "new": row 9 in
    // a table of two rules becomes the third rule. Sending the grid again supplies a fresh empty
    // row.
    MaterialAssignRule rule;
    (column == 0 ? rule.mask : rule.target) = text;
    rules.push_back(rule);
    updateTableParam(true);
}

// ---- events ----------------------------------------------------------------------------------------

void MaterialAssign::processEvent(Event* event)
{
    SceneModule::processEvent(event);
    if (event->type != Event::PARAM_CHANGED) return;
    const auto& change = PayloadOf<Event::PARAM_CHANGED>(*event);
    const ParameterID& id = change.id;
    if (id == librarySceneParamID) {
        std::uint32_t library = librarySceneID;
        // The ID changes only when the text parses. The new library takes effect at the next run;
        // nothing is reassigned here.
        if (ParseChangedID(change.value, librarySceneParamID, library, 0xFFFF)) librarySceneID = std::uint16_t(library);
    }
    if (id == tableFileID) tableFileName = change.value;

    // For the buttons the change itself is the command, and their value is not read. Load and save
    // use the file name stored by an earlier change.
    if (id == tableID) EditTable(change.value);
    else if (id == loadID) loadAction(tableFileName);
    else if (id == saveID) saveAction(tableFileName);
    else if (id == simulateID) assignMaterialsAction(SIMULATE);
    else if (id == assignPropertiesID) assignMaterialsAction(PROPERTIES);
    else if (id == assignMaterialsID) assignMaterialsAction(MATERIALS);
    else if (id == defaultRuleID) useDefaultRule = ParseBoolParam(change.value);
}

// ---- the file --------------------------------------------------------------------------------------

void MaterialAssign::loadAction(const wxString& fileName)
{
    wxFile file;
    if (fileName.empty() || !wxFileExists(fileName) || !file.Open(fileName, wxFile::read)) {
        LogHelper("<MaterialAssign>loadAction cannot open <" + fileName + ">", LOG_ERROR);
        return;
    }
    const wxFileOffset length = file.Length();
    // A failed length query is negative and has to be caught before the conversion to std::size_t,
    // where it would become a huge size. Exactly 64 MiB still passes.
    if (length < 0 || length > MAX_TABLE_FILE_BYTES) {
        LogHelper("<MaterialAssign>loadAction cannot open <" + fileName + ">: it is no assign table (too large)", LOG_ERROR);
        return;
    }
    std::string text(std::size_t(length), '\0');
    // An empty file skips the read and goes to the parser as empty text. A short read counts as a
    // failure, so a partly filled buffer is not parsed.
    if (length > 0 && file.Read(text.data(), std::size_t(length)) != ssize_t(length)) {
        LogHelper("<MaterialAssign>loadAction cannot read <" + fileName + ">", LOG_ERROR);
        return;
    }
    // Read into a table of its own: a damaged file leaves the rules as they were, not the part of it
    // before the damage.
    std::vector<MaterialAssignRule> loaded;
    if (!ReadRuleTable(text, loaded)) {
        LogHelper(wxString::Format("<MaterialAssign>loadAction file damaged at rule %lu", static_cast<unsigned long>(loaded.size())),
                  LOG_ERROR);
        return;
    }
    rules = std::move(loaded);
    // The grid shows the old rows until it is registered again, and edits address rules by row
    // number, so this has to follow the replacement of the rules.
    updateTableParam(true);
    LogHelper(wxString::Format("<MaterialAssign>loadAction imported %lu assignment rules", static_cast<unsigned long>(rules.size())),
              LOG_MESSAGE_LEVEL);
}

void MaterialAssign::saveAction(const wxString& fileName)
{
    if (fileName.empty()) {
        LogHelper("<MaterialAssign>saveAction cannot create <>: no file name", LOG_ERROR);
        return;
    }
    FileReplacer file(fileName);
    if (!file.IsOk()) {
        LogHelper("<MaterialAssign>saveAction cannot create <" + fileName + ">: " + file.Error(), LOG_ERROR);
        return;
    }
    const std::string text = WriteRuleTable(rules);
    file.Stream().Write(text.data(), text.size());
    // Success is reported only after Commit, which decides whether the written text takes the
    // place of the file.
    if (!file.Commit()) {
        LogHelper("<MaterialAssign>saveAction cannot write <" + fileName + ">: " + file.Error(), LOG_ERROR);
        return;
    }
    LogHelper("<MaterialAssign>saveAction finished", LOG_MESSAGE_LEVEL);
}

// ---- assigning -------------------------------------------------------------------------------------

long MaterialAssign::assignMaterialsAction(std::int32_t mode)
{
    Kernel* kernel = GetKernel();
    SceneManager* scenes = kernel ? kernel->GetSceneManager() : nullptr;
    CountedPtr<Scene> library = scenes ? scenes->GetScene(librarySceneID) : CountedPtr<Scene>();
    // The counted pointer holds the scene for the whole run.
    CountedPtr<Scene> target = scene;
    if (!library || !target) return 0;

    // Both lists are taken before anything changes. Copies added to the scene during the run are
    // therefore not matched against the rules themselves.
    std::vector<CountedPtr<Material>> sceneMaterials, libraryMaterials;
    target->GetMaterials(sceneMaterials);
    library->GetMaterials(libraryMaterials);

    // Every mask and name is made ready once, not once per pairing.
    std::vector<WildcardMask> masks, targets;
    // Masks, targets and found share the index of the rules; libraryNames shares that of
    // libraryMaterials.
    masks.reserve(rules.size());
    targets.reserve(rules.size());
    for (const MaterialAssignRule& rule : rules) {
        masks.emplace_back(rule.mask);
        targets.emplace_back(rule.target);
    }
    std::vector<std::wstring> libraryNames;
    libraryNames.reserve(libraryMaterials.size());
    for (const CountedPtr<Material>& material : libraryMaterials) libraryNames.push_back(material->name.ToStdWstring());
    // The first library material each rule's target finds, looked up once per rule.
    constexpr std::size_t NOT_LOOKED = std::size_t(-2), NONE = std::size_t(-1);
    // The search for a rule's target waits until its mask first fits a scene material. NOT_LOOKED
    // and NONE are the two largest std::size_t values, so they cannot be mistaken for a list
    // index.
    std::vector<std::size_t> found(rules.size(), NOT_LOOKED);

    AssignRun run;
    run.sameScene = library.Get() == target.Get();
    long count = 0;
    long simulated = 0;   // what a simulation would have assigned
    for (const CountedPtr<Material>& material : sceneMaterials) {
        const std::wstring name = material->name.ToStdWstring();
        enum { NO_RULE, NO_LIBRARY_MATERIAL, ASSIGNED } outcome = NO_RULE;
        for (std::size_t r = 0; r < rules.size(); ++r) {
            if (!masks[r].Matches(name)) continue;
            outcome = NO_LIBRARY_MATERIAL;
            if (found[r] == NOT_LOOKED) {
                found[r] = NONE;
                for (std::size_t l = 0; l < libraryNames.size(); ++l)
                    if (targets[r].Matches(libraryNames[l])) {
                        found[r] = l;
                        break;
                    }
            }
            // A rule without a library material does not end the search. With the rules "wood*" to
            // "oak" and "*" to "grey", and a library that has grey but no oak, "wood1" passes the
            // first rule and gets grey from the second.
            if (found[r] == NONE) continue;
            if (assignMaterial(*target, *material, *libraryMaterials[found[r]], mode, false, run)) ++count;
            // assignMaterial returns false in a simulation, so count stays 0 there and this
            // counter takes its place.
            if (mode == SIMULATE) ++simulated;
            outcome = ASSIGNED;
            break;
        }
        // The default rule pairs materials of the same name, but only where no rule assigned one: a rule
        // the user wrote is not overridden.
        if (useDefaultRule && outcome != ASSIGNED) {
            // With the default rule on, an unmatched material is reported as lacking a library
            // material, not as lacking a rule.
            outcome = NO_LIBRARY_MATERIAL;
            if (CountedPtr<Material> same = library->GetMaterial(library->GetMaterialID(material->name))) {
                assignMaterial(*target, *material, *same, mode, true, run);
                outcome = ASSIGNED;
            }
        }
        if (mode == SIMULATE) {
            if (outcome == NO_RULE) LogHelper("<MaterialAssign>No rule found for '" + material->name + "'", LOG_MESSAGE_LEVEL);
            else if (outcome == NO_LIBRARY_MATERIAL)
                LogHelper("<MaterialAssign>No library material found for '" + material->name + "'", LOG_MESSAGE_LEVEL);
        }
    }
    if (mode == SIMULATE)
        LogHelper(wxString::Format("<MaterialAssign>Simulation: %li materials would be assigned, nothing was changed", simulated),
                  LOG_MESSAGE_LEVEL);
    else
        LogHelper(wxString::Format("<MaterialAssign>assignMaterialsAction assigned %li materials", count), LOG_MESSAGE_LEVEL);
    return count;
}

// The result tells the caller whether to count the material. byDefault changes nothing but the
// text logged by a simulation.
bool MaterialAssign::assignMaterial(Scene& target, const Material& sceneMaterial, const Material& libraryMaterial,
                                    std::int32_t mode, bool byDefault, AssignRun& run)
{
    switch (mode) {
    case SIMULATE:
        // Only what would happen: the scene stays as it is.
        if (byDefault)
            LogHelper("<MaterialAssign>Simulation: the default rule would be used for '" + sceneMaterial.name + "'", LOG_MESSAGE_LEVEL);
        else
            LogHelper("<MaterialAssign>Simulation: '" + sceneMaterial.name + "' would be replaced by '" + libraryMaterial.name + "'",
                      LOG_MESSAGE_LEVEL);
        return false;
    case PROPERTIES: {
        // The clone leaves the library material untouched, and taking the scene material's name
        // addresses the change to that material. The change is posted as an event, not made here.
        CountedPtr<Material> copy(libraryMaterial.Clone());
        copy->name = sceneMaterial.name;
        Kernel* kernel = GetKernel();
        if (EventHandler* handler = kernel ? kernel->GetEventHandler() : nullptr)
            handler->PostToSecondQueue(Event::CreateSceneMaterialAdd(GetSceneID(), copy));
        return true;
    }
    case MATERIALS: {
        std::uint32_t id = libraryMaterial.id;
        if (!run.sameScene) {
            // Scene materials that map to one library material share a single copy. If library
            // material 7 was added as 42, the next scene material paired with 7 finds 42 here and
            // adds nothing.
            const auto copied = run.copied.find(libraryMaterial.id);
            if (copied != run.copied.end()) {
                id = copied->second;
            } else {
                id = target.AddMaterial(CountedPtr<Material>(libraryMaterial.Clone()));
                run.copied.emplace(libraryMaterial.id, id);
            }
        }
        // With one scene as both library and target, a material can be paired with itself; its
        // nodes then need no change.
        if (id == NODE_ID_NONE || id == sceneMaterial.id) return true;
        // The users are collected before the first node is moved, because each SetMaterial changes
        // who uses the old material.
        std::vector<std::uint32_t> users;
        target.GetMaterialUsers(users, sceneMaterial.id);
        for (std::uint32_t node : users) target.SetMaterial(node, id);
        return true;
    }
    // An unknown mode changes nothing and is not counted.
    default: return false;
    }
}

}  // namespace KELO
