// The session file: PluginGraph::createXml writes the running session as a tree,
// PluginGraph::restoreFromXml checks a tree whole, builds its plug-ins aside and only then
// replaces the running session with it.
#include "engine/SessionFile.h"

#include "base/ApplicationIdentity.h"
#include "base/StateBlockRefusal.h"
#include "engine/EngineHost.h"
#include "engine/InternalPlugins.h"
#include "engine/PluginGraph.h"
#include "engine/PluginStart.h"
#include "engine/PluginTexts.h"
#include "engine/SessionDocument.h"
#include "juce/OutsideText.h"
#include "sampler/SamplerAudioProcessor.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <optional>

using NodeID = juce::AudioProcessorGraph::NodeID;

namespace
{
// Node ids a file may name. The graph numbers new nodes from its largest id, so one absurd id
// would wrap its numbering; real sessions stay far below this.
constexpr juce::int64 maxSavedNodeId = 0x3fffffff;
// Buses a session may give one direction of a plug-in; indexes at or above are ignored.
constexpr int maxBusesPerDirection = 64;
// Window geometry is 16-bit on the display server.
constexpr juce::int64 maxWindowCoordinate = 32767;
constexpr juce::int64 maxWindowSize = 16384;

constexpr PluginWindow::Type windowTypes[] = { PluginWindow::Type::normal, PluginWindow::Type::generic,
                                               PluginWindow::Type::programs, PluginWindow::Type::audioIO,
                                               PluginWindow::Type::debug };

juce::String openProperty (PluginWindow::Type t) { return PluginWindow::getOpenProp (t); }
juce::String lastXProperty (PluginWindow::Type t) { return PluginWindow::getLastXProp (t); }
juce::String lastYProperty (PluginWindow::Type t) { return PluginWindow::getLastYProp (t); }

bool isTag (const juce::XmlElement& e, const char* tag) { return e.getTagName().equalsIgnoreCase (tag); }

const juce::XmlElement* firstChild (const juce::XmlElement& parent, const char* tag)
{
    for (auto* child : parent.getChildIterator())
        if (isTag (*child, tag))
            return child;
    return nullptr;
}

juce::Array<const juce::XmlElement*> children (const juce::XmlElement& parent, const char* tag)
{
    juce::Array<const juce::XmlElement*> result;
    for (auto* child : parent.getChildIterator())
        if (isTag (*child, tag))
            result.add (child);
    return result;
}

std::optional<double> readFiniteNumber (const juce::XmlElement& e, const juce::String& name)
{
    const auto text = e.getStringAttribute (name).trim();
    if (text.isEmpty())
        return std::nullopt;

    auto p = text.getCharPointer();
    const auto value = juce::CharacterFunctions::readDoubleValue (p);
    if (p == text.getCharPointer() || ! p.isEmpty() || ! std::isfinite (value))
        return std::nullopt;
    return value;
}

//==============================================================================
// Attribute reading: a missing or empty attribute takes its default, and so does a setting that is
// not a number of its kind or lies outside what it may be, so one bad value never costs the user
// the session. Node ids are the file's structure: one that is impossible makes the whole file
// unreadable. The first such problem is kept.
class Checker
{
public:
    juce::String problem;

    juce::int64 integer (const juce::XmlElement& e, const juce::String& name, juce::int64 min, juce::int64 max,
                         juce::int64 fallback = 0) const
    {
        const auto value = readInteger (e, name);
        return value && *value >= min && *value <= max ? *value : fallback;
    }

    double number (const juce::XmlElement& e, const juce::String& name, double min, double max, double fallback = 0.0) const
    {
        const auto value = readNumber (e, name);
        return value && *value >= min && *value <= max ? *value : fallback;
    }

    // A number brought into the range; text that is no number gives the fallback.
    int clamped (const juce::XmlElement& e, const juce::String& name, int min, int max, int fallback = 0) const
    {
        return SessionFile::readClampedInteger (e, name, min, max, fallback);
    }

    bool flag (const juce::XmlElement& e, const juce::String& name) const
    {
        const auto text = e.getStringAttribute (name).trim();
        if (text.equalsIgnoreCase ("true"))
            return true;
        if (auto value = parseInteger (text))
            return *value != 0;
        return false;
    }

    // A strip's place in its pool; nothing when the text is no whole number.
    std::optional<juce::int64> index (const juce::XmlElement& e) const
    {
        const auto text = e.getStringAttribute ("index").trim();
        return text.isEmpty() ? std::optional<juce::int64> (0) : parseInteger (text);
    }

    juce::uint32 nodeId (const juce::XmlElement& e, const juce::String& name)
    {
        const auto text = e.getStringAttribute (name).trim();
        if (text.isEmpty())
            return 0;

        if (auto value = parseInteger (text); value && *value >= 0 && *value <= maxSavedNodeId)
            return (juce::uint32) *value;

        const auto shown = text.length() > 40 ? text.substring (0, 40) + "..." : text;
        fail ("the element " + e.getTagName() + " has an impossible \"" + name + "\" (\"" + shown + "\")");
        return 0;
    }

    void fail (const juce::String& text)
    {
        if (problem.isEmpty())
            problem = text;
    }

private:
    static std::optional<juce::int64> parseInteger (const juce::String& text)
    {
        auto digits = text;
        bool negative = false;
        if (digits.startsWithChar ('-') || digits.startsWithChar ('+'))
        {
            negative = digits.startsWithChar ('-');
            digits = digits.substring (1);
        }

        if (digits.isEmpty() || digits.length() > 12 || ! digits.containsOnly ("0123456789"))
            return std::nullopt;

        const auto value = digits.getLargeIntValue();
        return negative ? -value : value;
    }

    static std::optional<juce::int64> readInteger (const juce::XmlElement& e, const juce::String& name)
    {
        return parseInteger (e.getStringAttribute (name).trim());
    }

    static std::optional<double> readNumber (const juce::XmlElement& e, const juce::String& name)
    {
        return readFiniteNumber (e, name);
    }
};

juce::Rectangle<int> screenArea()
{
    return SessionFile::getScreenArea();
}

//==============================================================================
// The state text is the framework's base-64 form: the byte count, '.', then exactly the
// characters that many bytes need. The framework's own decoder trusts the count; this does not.
bool decodeState (const juce::String& text, juce::MemoryBlock& block)
{
    block.reset();

    const auto trimmed = text.trim();
    if (trimmed.isEmpty())
        return true;

    const auto dot = trimmed.indexOfChar ('.');
    const auto count = trimmed.substring (0, dot);
    if (dot <= 0 || count.length() > 10 || ! count.containsOnly ("0123456789"))
        return false;

    const auto numBytes = count.getLargeIntValue();
    if (numBytes > std::numeric_limits<int>::max())
        return false;

    static constexpr const char* alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    juce::int64 numChars = 0;

    for (auto p = trimmed.getCharPointer() + (dot + 1); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (juce::CharacterFunctions::isWhitespace (c))
            continue;
        if (c > 127 || std::strchr (alphabet, (int) c) == nullptr)
            return false;
        ++numChars;
    }

    if (numChars != (numBytes * 8 + 5) / 6)
        return false;

    return block.fromBase64Encoding (trimmed) && (juce::int64) block.getSize() == numBytes;
}

//==============================================================================
struct WindowEntry
{
    PluginWindow::Type type;
    int lastX, lastY, open;
};

struct FilterEntry
{
    const juce::XmlElement* element = nullptr;
    bool hasDescription = false;
    juce::PluginDescription description;
    juce::uint32 savedId = 0;
    double x = 0.0, y = 0.0;
    std::vector<WindowEntry> windows;
    bool hasState = false;
    bool stateDamaged = false; // created with its default state instead
    juce::MemoryBlock state;
    const juce::XmlElement* layout = nullptr;
};

using SessionFile::numSavedSlots;
using SessionFile::SlotEntry;

// Everything of a file that drives ids, indexes, sizes or decoding, checked before anything runs.
struct SessionContent : SessionFile::MixerContent
{
    std::vector<FilterEntry> filters;
};

// Strip elements name their slots with growing digits, the main panel's element with one digit.
void checkSlots (Checker& check, const juce::XmlElement& e, std::array<SlotEntry, numSavedSlots>* slots, bool stripNames)
{
    for (int j = 0; j < numSavedSlots; ++j)
    {
        const auto name = [stripNames, j] (const char* base)
        { return stripNames ? SessionFile::stripSlotAttributeName (base, j) : base + juce::String (j); };
        const auto id = check.nodeId (e, name ("pluginUid"));
        const auto bypass = check.flag (e, name ("pluginBypass"));
        if (slots != nullptr)
            (*slots)[(size_t) j] = { id, bypass };
    }
}

juce::Result readContent (const juce::XmlElement& root, SessionContent& content)
{
    Checker check;

    // Before anything is created for them: each node costs memory that no other bound limits.
    const auto filters = children (root, "FILTER");
    if (filters.size() > SessionFile::maxNodes)
        return juce::Result::fail (juce::String (SessionFile::notAValidGraphFile) + " (more than "
                                   + juce::String (SessionFile::maxNodes) + " plug-in nodes)");

    for (auto* e : filters)
    {
        FilterEntry f;
        f.element = e;

        for (auto* child : e->getChildIterator())
        {
            if (! isTag (*child, "PLUGIN"))
                continue;

            juce::XmlElement description (*child);
            description.setTagName ("PLUGIN");
            if (f.description.loadFromXml (description))
            {
                f.hasDescription = true;
                break;
            }
        }

        f.savedId = check.nodeId (*e, "uid");
        f.x = check.number (*e, "x", -1.0e9, 1.0e9);
        f.y = check.number (*e, "y", -1.0e9, 1.0e9);
        const auto screen = screenArea();

        for (auto type : windowTypes)
        {
            if (! e->hasAttribute (openProperty (type)))
                continue;

            WindowEntry w;
            w.type = type;
            // The window's corner stays on the screen.
            w.lastX = check.clamped (*e, lastXProperty (type), screen.getX(), screen.getRight() - 1);
            w.lastY = check.clamped (*e, lastYProperty (type), screen.getY(), screen.getBottom() - 1);
            w.open = check.flag (*e, openProperty (type)) ? 1 : 0;
            f.windows.push_back (w);
        }

        if (auto* state = firstChild (*e, "STATE"))
        {
            f.hasState = decodeState (state->getAllSubText(), f.state);
            f.stateDamaged = ! f.hasState;
        }

        f.layout = firstChild (*e, "LAYOUT");
        content.filters.push_back (std::move (f));
    }

    if ((content.pravel = firstChild (root, "PRAVEL")) != nullptr)
    {
        const auto& p = *content.pravel;
        auto& m = content.mixer;
        const auto screen = screenArea();
        const auto width = check.clamped (p, "applicationWidth", 0, screen.getWidth());
        const auto height = check.clamped (p, "applicationHeight", 0, screen.getHeight());
        m.windowBounds = { check.clamped (p, "applicationX", screen.getX(), screen.getRight() - width, screen.getX()),
                           check.clamped (p, "applicationY", screen.getY(), screen.getBottom() - height, screen.getY()),
                           width, height };
        m.scale = check.number (p, "scale", 1.0, 1000.0, 100.0);
        m.bufferSize = (int) check.integer (p, "bufferSize", 0, 65536);
        m.sampleRate = check.number (p, "sampleRate", 0.0, 10.0e6);
        const char* listenNames[] = { "listenToMonitorA", "listenToMonitorB", "listenToMonitorC" };
        for (size_t i = 0; i < m.listenTo.size(); ++i)
            m.listenTo[i] = check.flag (p, listenNames[i]);
    }

    for (auto* tag : { "MONITOR", "APPLICATION", "MICROPHONEINPUT", "SAMPLER" })
        for (auto* e : children (root, tag))
            checkSlots (check, *e, nullptr, true);

    if ((content.mainPlugins = firstChild (root, "MAINPLUGINSINFO")) != nullptr)
        checkSlots (check, *content.mainPlugins, &content.mainSlots, false);

    if (check.problem.isNotEmpty())
        return juce::Result::fail (juce::String (SessionFile::notAValidGraphFile) + " (" + check.problem + ")");

    return juce::Result::ok();
}

//==============================================================================
std::unique_ptr<juce::XmlElement> createBusLayoutXml (const juce::AudioProcessor::BusesLayout& layout, bool isInput)
{
    const auto& buses = isInput ? layout.inputBuses : layout.outputBuses;
    auto xml = std::make_unique<juce::XmlElement> (isInput ? "INPUTS" : "OUTPUTS");

    for (int i = 0; i < buses.size(); ++i)
    {
        auto* bus = xml->createNewChildElement ("BUS");
        bus->setAttribute ("index", i);
        const auto& set = buses.getReference (i);
        bus->setAttribute ("layout", set.isDisabled() ? "disabled" : set.getSpeakerArrangementAsString());
    }

    return xml;
}

// Reads one direction of a "LAYOUT" element. Indexes that are not numbers, negative or beyond
// what a plug-in may have are ignored, so a file never adds buses without bound.
void readBusLayoutFromXml (juce::AudioProcessor::BusesLayout& layout, juce::AudioProcessor& processor,
                           const juce::XmlElement& layoutElement, bool isInput)
{
    auto& buses = isInput ? layout.inputBuses : layout.outputBuses;
    int maxNumBuses = 0;

    if (auto* list = firstChild (layoutElement, isInput ? "INPUTS" : "OUTPUTS"))
    {
        const int limit = juce::jmax (processor.getBusCount (isInput), maxBusesPerDirection);

        for (auto* bus : children (*list, "BUS"))
        {
            const auto indexText = bus->getStringAttribute ("index").trim();
            int index = 0;
            if (indexText.isNotEmpty())
            {
                if (! indexText.containsOnly ("0123456789") || indexText.length() > 9)
                    continue;
                index = indexText.getIntValue();
            }
            if (index >= limit)
                continue;

            maxNumBuses = juce::jmax (maxNumBuses, index + 1);

            while (processor.getBusCount (isInput) < index + 1)
                if (! processor.addBus (isInput))
                    return;

            while (buses.size() < index + 1)
            {
                const auto b = buses.size();
                buses.add (b < processor.getBusCount (isInput) ? processor.getChannelLayoutOfBus (isInput, b)
                                                               : juce::AudioChannelSet::disabled());
            }

            const auto text = bus->getStringAttribute ("layout");
            if (text.isNotEmpty())
                buses.getReference (index) = juce::AudioChannelSet::fromAbbreviatedString (text);
        }
    }

    while (buses.size() > maxNumBuses)
    {
        if (! processor.removeBus (isInput))
            break;
        buses.removeLast();
    }
}

void applyLayout (juce::AudioPluginInstance& instance, const juce::XmlElement& layoutElement)
{
    const auto original = instance.getBusesLayout();

    auto layout = original;
    readBusLayoutFromXml (layout, instance, layoutElement, true);
    readBusLayoutFromXml (layout, instance, layoutElement, false);

    // The framework accepts a layout equal to the current one unchecked, so check what results.
    if (instance.setBusesLayout (layout) && instance.checkBusesLayoutSupported (instance.getBusesLayout()))
        return;

    // A layout the plug-in cannot run must not leave it with buses it cannot use.
    for (auto isInput : { true, false })
    {
        const auto before = (isInput ? original.inputBuses : original.outputBuses).size();
        while (instance.getBusCount (isInput) > before && instance.removeBus (isInput)) {}
        while (instance.getBusCount (isInput) < before && instance.addBus (isInput)) {}
    }

    instance.setBusesLayout (original);
}

// The internal descriptions the file may not add: the graph's I/O and the strips' own processors.
bool belongsToStripsOrGraph (const juce::PluginDescription& d)
{
    if (d.manufacturerName != "JUCE" && d.manufacturerName != "Quenby Audio")
        return false;

    // 610273984 is the input's id as some files carry it; the framework's hash of the name is 610272960.
    const int ioIds[] = { 610273984, 1916946635, InternalPluginFormat::getAudioInputUniqueId(),
                          InternalPluginFormat::getAudioOutputUniqueId() };
    for (auto id : ioIds)
        if (d.uniqueId == id)
            return true;

    return d.fileOrIdentifier == "Kestle Gain PlugIn" || d.fileOrIdentifier == "LUFS Meter PlugIn";
}

// Whether one of our own processors ignored the state block it was just given as unreadable.
bool refusedItsStateBlock (juce::AudioPluginInstance& instance)
{
    juce::AudioProcessor* processor = &instance;
    if (auto* internal = dynamic_cast<InternalPlugin*> (processor))
        processor = internal->getInnerProcessor();
    const auto* refusal = dynamic_cast<const StateBlockRefusal*> (processor);
    return refusal != nullptr && refusal->lastStateBlockRefused();
}

int sessionVersionNumber()
{
    const auto parts = juce::StringArray::fromTokens (ApplicationIdentity::version, ".", {});
    return parts[0].getIntValue() * 65536 + parts[1].getIntValue() * 256 + parts[2].getIntValue();
}

juce::String describeForUser (const juce::PluginDescription& description)
{
    const auto d = withPluginTextsAsUtf8 (description);
    auto name = d.name.isNotEmpty() ? d.name : d.fileOrIdentifier;
    if (d.pluginFormatName.isNotEmpty())
        name << " (" << d.pluginFormatName << ")";
    return name;
}

} // namespace

//==============================================================================
bool SessionFile::isFromNewerVersion (const juce::XmlElement& root)
{
    for (auto* child : root.getChildIterator())
        if (child->getTagName().equalsIgnoreCase ("SESSION"))
        {
            const auto text = child->getStringAttribute ("Version").trim();
            return text.containsOnly ("0123456789") && text.length() <= 18 && text.getLargeIntValue() > sessionVersionNumber();
        }
    return false;
}

juce::Array<const juce::XmlElement*> SessionFile::childrenTagged (const juce::XmlElement& parent, const char* tag)
{
    return children (parent, tag);
}

const juce::XmlElement* SessionFile::firstChildTagged (const juce::XmlElement& parent, const char* tag)
{
    return firstChild (parent, tag);
}

std::optional<juce::int64> SessionFile::readStripIndex (const juce::XmlElement& element)
{
    return Checker().index (element);
}

bool SessionFile::decodeBase64Text (const juce::String& text, juce::MemoryBlock& block)
{
    return decodeState (text, block);
}

juce::String SessionFile::stripSlotAttributeName (const juce::String& baseName, int position)
{
    auto name = baseName;
    for (int digit = 0; digit <= position; ++digit)
        name << digit;
    return name;
}

juce::Rectangle<int> SessionFile::getScreenArea()
{
    if (const auto area = juce::Desktop::getInstance().getDisplays().getTotalBounds (true); ! area.isEmpty())
        return area;

    return { (int) -maxWindowCoordinate, (int) -maxWindowCoordinate, (int) maxWindowSize, (int) maxWindowSize };
}

int SessionFile::readClampedInteger (const juce::XmlElement& element, const juce::String& name, int min, int max, int fallback)
{
    const auto value = readFiniteNumber (element, name);
    return value ? (int) juce::jlimit ((double) min, (double) max, std::round (*value)) : fallback;
}

namespace
{
// The tree of a text that passed the outside-text check: one complete document with a session root.
std::unique_ptr<juce::XmlElement> parseChecked (const juce::String& text, const pravel::platform::outside::XmlCheck& check)
{
    auto root = juce::XmlDocument (text).getDocumentElement();
    if (root == nullptr || ! check.complete)
        return nullptr;
    if (! root->getTagName().equalsIgnoreCase (SessionFile::rootTag) && ! root->getTagName().equalsIgnoreCase (SessionFile::legacyRootTag))
        return nullptr;
    return root;
}
} // namespace

std::unique_ptr<juce::XmlElement> SessionFile::parse (const juce::String& text, juce::String* problem)
{
    const auto check = pravel::platform::outside::checkXml (text.toRawUTF8(), text.getNumBytesAsUTF8());
    if (problem != nullptr)
        *problem = check.malformed ? juce::String() : check.problem;
    return check.problem.isEmpty() ? parseChecked (text, check) : nullptr;
}

std::unique_ptr<juce::XmlElement> SessionFile::parse (const juce::File& file, juce::String* problem)
{
    juce::MemoryBlock bytes;
    juce::String found;
    std::unique_ptr<juce::XmlElement> root;
    if (file.existsAsFile() && pravel::platform::outside::readFile (file, maxFileBytes, bytes, found))
    {
        // The bytes as they are: the conversion to text would end them at a NUL or mend a malformed one.
        const auto check = pravel::platform::outside::checkXml ((const char*) bytes.getData(), bytes.getSize());
        found = check.malformed ? juce::String() : check.problem;
        if (check.problem.isEmpty())
            root = parseChecked (juce::String::createStringFromData (bytes.getData(), (int) bytes.getSize()), check);
    }
    if (problem != nullptr)
        *problem = found;
    return root;
}

//==============================================================================
std::unique_ptr<juce::XmlElement> PluginGraph::createXml() const
{
    auto xml = std::make_unique<juce::XmlElement> (SessionFile::rootTag);
    xml->createNewChildElement ("SESSION")->setAttribute ("Version", sessionVersionNumber());

    auto nodes = graph.getNodes();
    std::sort (nodes.begin(), nodes.end(), [] (auto* a, auto* b) { return a->nodeID.uid < b->nodeID.uid; });

    for (auto* node : nodes)
    {
        if (! isWrittenToSessionFile (node->getProcessor()))
            continue;
        if (const auto kept = keptStates.find (node->nodeID.uid); kept != keptStates.end())
        {
            auto* e = new juce::XmlElement (*kept->second);
            e->setAttribute ("uid", (int) node->nodeID.uid);
            xml->addChildElement (e);
            continue;
        }
        auto* plugin = static_cast<juce::AudioPluginInstance*> (node->getProcessor());

        auto* e = xml->createNewChildElement ("FILTER");
        e->setAttribute ("uid", (int) node->nodeID.uid);
        e->setAttribute ("x", node->properties["x"].toString());
        e->setAttribute ("y", node->properties["y"].toString());

        for (auto type : windowTypes)
        {
            if (! node->properties.contains (openProperty (type)))
                continue;

            e->setAttribute (lastXProperty (type), node->properties[lastXProperty (type)].toString());
            e->setAttribute (lastYProperty (type), node->properties[lastYProperty (type)].toString());
            e->setAttribute (openProperty (type), node->properties[openProperty (type)].toString());
        }

        e->addChildElement (pluginDescriptionOf (*plugin).createXml().release());

        juce::MemoryBlock state;
        plugin->getStateInformation (state);
        e->createNewChildElement ("STATE")->addTextElement (state.toBase64Encoding());

        const auto layout = plugin->getBusesLayout();
        auto* layoutElement = e->createNewChildElement ("LAYOUT");
        layoutElement->addChildElement (createBusLayoutXml (layout, true).release());
        layoutElement->addChildElement (createBusLayoutXml (layout, false).release());
    }

    if (documentComponent != nullptr)
        documentComponent->writeMixer (*xml);

    // The elements of nodes the read could not create, where the slots written still name them, after
    // the written nodes.
    std::set<int> named;
    for (auto* e : xml->getChildIterator())
        for (int i = 0; i < e->getNumAttributes(); ++i)
            if (e->getAttributeName (i).startsWith ("pluginUid"))
                named.insert (e->getAttributeValue (i).getIntValue());

    int after = 0;
    for (int i = 0; i < xml->getNumChildElements(); ++i)
        if (isTag (*xml->getChildElement (i), "SESSION") || isTag (*xml->getChildElement (i), "FILTER"))
            after = i + 1;
    // One no slot named when it was read (the soundboard's own node) is the session's all the same.
    const auto namedWhenRead = [this] (juce::uint32 id)
    {
        const auto entry = restoredNodesInUse.find (id);
        return entry != restoredNodesInUse.end() && entry->second;
    };
    for (const auto& [id, element] : keptFilters)
        if ((named.count ((int) id) != 0 || ! namedWhenRead (id)) && graph.getNodeForId (NodeID (id)) == nullptr)
            xml->insertChildElement (new juce::XmlElement (*element), after++);

    return xml;
}

juce::AudioProcessorGraph::NodeID PluginGraph::idForNewNode() const
{
    if (keptFilters.empty() && keptStates.empty())
        return {};
    auto largest = juce::jmax (keptFilters.empty() ? 0u : keptFilters.rbegin()->first,
                               keptStates.empty() ? 0u : keptStates.rbegin()->first);
    for (auto* node : graph.getNodes())
        largest = juce::jmax (largest, node->nodeID.uid);
    return NodeID (largest + 1);
}

//==============================================================================
juce::Result PluginGraph::restoreFromXml (const juce::XmlElement& root)
{
    SessionContent content;
    if (auto checked = readContent (root, content); checked.failed())
        return checked;

    // Build every plug-in aside first. Only plug-ins of the internal format and the user's known
    // plug-ins are created, from their trusted descriptions: a path that only the file names is
    // never loaded.
    const InternalPluginFormat* internalFormat = nullptr;
    for (int i = 0; i < pluginFormatManager.getNumFormats(); ++i)
        if (auto* f = dynamic_cast<InternalPluginFormat*> (pluginFormatManager.getFormat (i)))
            internalFormat = f;

    const auto* known = getKnownPluginList();
    const auto start = pluginStartSettingsFor (graph);
    const auto crashFile = crashedPluginsFileOfUser (host);

    // The running soundboards make way for those of the session read (their samples would take the
    // room these restore into, also the room of the very same files); the nodes keep them alive until
    // they have left.
    std::vector<juce::AudioProcessorGraph::Node::Ptr> runningSoundboards;
    std::vector<SamplerAudioProcessor*> soundboards;
    for (auto* node : graph.getNodes())
        if (auto* internal = dynamic_cast<InternalPlugin*> (node->getProcessor()))
            if (auto* soundboard = dynamic_cast<SamplerAudioProcessor*> (internal->getInnerProcessor()))
            {
                runningSoundboards.emplace_back (node);
                soundboards.push_back (soundboard);
            }
    SamplerAudioProcessor::MakingWay makingWay (std::move (soundboards));

    const auto resolve = [&] (const juce::PluginDescription& d) -> std::optional<juce::PluginDescription>
    {
        if (d.pluginFormatName == InternalPluginFormat::formatName)
        {
            if (internalFormat != nullptr)
                for (const auto& candidate : internalFormat->getAllDescriptions())
                    if (candidate.name == d.name)
                        return candidate;
            return std::nullopt;
        }

        if (known != nullptr && ! known->getBlacklistedFiles().contains (d.fileOrIdentifier))
            for (const auto& candidate : known->getTypes())
                if (candidate.pluginFormatName == d.pluginFormatName && candidate.isDuplicateOf (d))
                    return candidate;

        return std::nullopt;
    };

    struct Staged
    {
        const FilterEntry* entry;
        std::unique_ptr<juce::AudioPluginInstance> instance;
        bool stateNotRestored; // it runs with its defaults: the element is written back as read
    };
    std::vector<Staged> staged;
    juce::StringArray unknownPlugins, crashedPlugins, damagedStates;
    // The elements of the plug-in nodes that are not created, kept to be written back.
    std::map<juce::uint32, std::unique_ptr<juce::XmlElement>> kept;
    const auto keep = [&kept] (const FilterEntry& f)
    {
        if (f.savedId != 0)
            kept[f.savedId] = std::make_unique<juce::XmlElement> (*f.element);
    };

    for (const auto& f : content.filters)
    {
        if (f.hasDescription && belongsToStripsOrGraph (f.description))
            continue;
        if (! f.hasDescription)
        {
            keep (f);
            continue;
        }

        const auto trusted = resolve (f.description);
        if (! trusted)
        {
            // Blacklisted from the crash file: PRAVEL ended while it started (Audio Units are also
            // blacklisted when they are not registered, and never load here).
            if (known != nullptr && known->getBlacklistedFiles().contains (f.description.fileOrIdentifier)
                && f.description.pluginFormatName != "AudioUnit")
                crashedPlugins.addIfNotAlreadyThere (describeForUser (f.description));
            else
                unknownPlugins.addIfNotAlreadyThere (describeForUser (f.description));
            keep (f);
            continue;
        }

        // The plug-in's own code runs for this session from its creation to its first prepare: a
        // crash there leaves it in the crash file for the next start.
        const PluginStartRecord record (crashFile, *trusted);
        juce::String error;
        auto instance = pluginFormatManager.createPluginInstance (*trusted, start.sampleRate, start.blockSize, error);
        if (instance == nullptr)
        {
            keep (f);
            continue;
        }
        if (isProcessorApplicationInternal (instance.get(), false))
            continue;

        if (f.layout != nullptr)
            applyLayout (*instance, *f.layout);

        auto stateNotRestored = f.stateDamaged;
        if (f.hasState)
        {
            instance->setStateInformation (f.state.getData(), (int) f.state.getSize());
            stateNotRestored = refusedItsStateBlock (*instance);
        }
        if (stateNotRestored)
            damagedStates.addIfNotAlreadyThere (describeForUser (f.description));

        if (isHostedPlugin (*trusted))
            prepareForTheFirstTime (*instance, start);

        staged.push_back ({ &f, std::move (instance), stateNotRestored });
    }

    // From here the running session is replaced.
    clear();
    makingWay.leave();
    nodeIdMap.clear();
    restoredNodesInUse.clear();
    restoredNodes.clear();
    claimedNodeIds.clear();
    keptFilters = std::move (kept);
    for (const auto& [id, element] : keptFilters)
        restoredNodesInUse[id] = false; // until a slot claims it

    for (auto& s : staged)
    {
        const auto& f = *s.entry;
        const auto savedId = f.savedId;
        restoredNodesInUse[savedId] = false;

        NodeID id (savedId);
        if (savedId != 0 && graph.getNodeForId (id) != nullptr)
        {
            // Nor the id of a kept element, which slots may name.
            juce::uint32 largest = keptFilters.empty() ? 0 : keptFilters.rbegin()->first;
            for (auto* node : graph.getNodes())
                largest = juce::jmax (largest, node->nodeID.uid);

            id = NodeID (largest + 1);
            nodeIdMap[savedId] = id.uid;
        }

        // The framework has no "don't rebuild"; the deferred rebuild is the closest.
        auto node = graph.addNode (std::move (s.instance), id, juce::AudioProcessorGraph::UpdateKind::async);
        if (node == nullptr)
            continue;

        restoredNodes.push_back ({ savedId, node->nodeID.uid });
        if (s.stateNotRestored)
            keptStates[node->nodeID.uid] = std::make_unique<juce::XmlElement> (*f.element);
        // Its saved state is already in: from here the user's edits mark the session.
        watchPluginChanges (*node);
        node->properties.set ("x", f.x);
        node->properties.set ("y", f.y);

        for (const auto& w : f.windows)
        {
            node->properties.set (lastXProperty (w.type), w.lastX);
            node->properties.set (lastYProperty (w.type), w.lastY);
            node->properties.set (openProperty (w.type), w.open);

            if (w.open == 0)
                continue;

            auto* settings = host != nullptr ? host->getUserSettings() : nullptr;
            const auto allowMultiple = settings != nullptr ? settings->getValue ("allowMultiplePluginWindows", "0") : juce::String ("0");
            if (allowMultiple.getIntValue() == 0)
                closeAnyOpenPluginWindows (false);

            if (auto* window = getOrCreateWindowFor (node.get(), w.type))
                window->toFront (true);
        }
    }

    if (! content.filters.empty())
    {
        changed();
        hasUnsavedChanges = true;
    }

    graph.removeIllegalConnections (juce::AudioProcessorGraph::UpdateKind::async);
    // What the plug-ins reported while their states went in is the read, not the user's edit.
    parametersMovedElsewhere.store (false);
    pluginStateChangedElsewhere.store (false);
    followKeptStates();

    if (documentComponent != nullptr)
    {
        documentComponent->restoreMixer (*this, root, content);
        removeUnclaimedRestoredNodes();
    }

    // One alert for everything the read had to leave out.
    juce::StringArray report;
    if (! crashedPlugins.isEmpty())
        report.add (TRANS ("PRAVEL ended while these plug-ins were starting. They are blacklisted, and the session "
                           "\"SESSION\" was opened without them:")
                        .replace ("SESSION", fileBeingRead != juce::File() ? fileBeingRead.getFullPathName() : getDocumentTitle())
                    + "\n\n" + crashedPlugins.joinIntoString ("\n"));
    if (! unknownPlugins.isEmpty())
        report.add (TRANS ("These plug-ins of the session are not among the known plug-ins and were not loaded:")
                    + "\n\n" + unknownPlugins.joinIntoString ("\n"));
    if (! damagedStates.isEmpty())
        report.add (TRANS ("The saved settings of these plug-ins are damaged; they start with their default settings:")
                    + "\n\n" + damagedStates.joinIntoString ("\n"));
    lastReadWarning = report.joinIntoString ("\n\n");
    if (! report.isEmpty())
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon,
                                                ! unknownPlugins.isEmpty() || ! crashedPlugins.isEmpty()
                                                    ? TRANS ("Couldn't create plugin")
                                                                           : TRANS ("Couldn't restore plugin settings"),
                                                lastReadWarning);

    return juce::Result::ok();
}

const juce::KnownPluginList* PluginGraph::getKnownPluginList() const
{
    if (knownPluginList != nullptr)
        return knownPluginList;

    if (auto* plugins = host != nullptr ? host->getPluginMenuSource() : nullptr)
        return &plugins->getKnownPlugins();

    return nullptr;
}

juce::uint32 PluginGraph::claimRestoredNode (juce::uint32 savedId)
{
    // An empty slot claims nothing.
    if (savedId == 0)
        return 0;

    auto id = savedId;

    if (auto mapped = nodeIdMap.find (savedId); mapped != nodeIdMap.end())
    {
        restoredNodesInUse[savedId] = true;
        id = mapped->second;
        restoredNodesInUse[id] = true;
    }
    else if (auto entry = restoredNodesInUse.find (savedId); entry != restoredNodesInUse.end())
    {
        entry->second = true;
    }

    claimedNodeIds.insert (id);
    return id;
}

void PluginGraph::removeUnclaimedRestoredNodes()
{
    auto unclaimed = restoredNodes;
    std::stable_sort (unclaimed.begin(), unclaimed.end(), [] (auto& a, auto& b) { return a.savedId < b.savedId; });

    // By the node each entry actually became, so a renumbered plug-in is judged as itself and
    // never stands in for another node that took its old id.
    for (const auto& restored : unclaimed)
    {
        if (restored.savedId == 0 || claimedNodeIds.count (restored.nodeId) != 0)
            continue;

        if (auto* node = graph.getNodeForId (NodeID (restored.nodeId)))
            if (! isProcessorApplicationInternal (node->getProcessor(), true))
                graph.removeNode (NodeID (restored.nodeId), juce::AudioProcessorGraph::UpdateKind::async);
    }
}
