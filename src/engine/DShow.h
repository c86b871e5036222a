#pragma once
// Helpers on the filter graph: pin search, filter removal, compressors.
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "MediaGraph.h"
#include "Devices.h"

namespace quaverly::engine {

namespace mg = quaverly::mediagraph;

int CountPins(const mg::Filter& filter, mg::PinDirection direction);
mg::Pin* FindPin(const mg::Filter& filter, mg::PinDirection direction);
mg::Pin* FindPinByConnection(const mg::Filter& filter, mg::PinDirection direction, bool connected);
bool IsPinConnected(const mg::Pin& pin);

mg::HRESULT AddFilterByClsid(mg::Graph& graph, const std::string& clsid, const std::string& name, mg::Filter** added);
mg::HRESULT AddFilterByDisplayName(mg::Graph& graph, const std::string& displayName, const std::string& name,
                                   mg::Filter** added);
// Adds a Null Renderer and returns its input pin.
mg::HRESULT AddNullRenderer(mg::Graph& graph, mg::Pin** input);
// Disconnects every pin of the filter, then removes it.
mg::HRESULT RemoveFilter(mg::Graph& graph, mg::Filter* filter);
// Cuts away the chain feeding `filter`: single-output filters upstream go,
// a splitter keeps its freed output ending in a Null Renderer.
mg::HRESULT RemoveUpstream(mg::Graph& graph, mg::Filter* filter);
// The graph's video and audio renderers, in filter order.
mg::HRESULT FindRenderers(const mg::Graph& graph, std::vector<mg::Filter*>& video, std::vector<mg::Filter*>& audio);

// Calls `callback` with each moniker of a category until it returns false.
void EnumCategory(const std::string& category, const std::function<bool(const mg::Moniker&)>& callback);
// Prints "[%2d] %s\n" per installed compressor with a friendly name.
void ListCompressors(bool audio, std::ostream& out);
// The display name of the index-th compressor of the category, or "".
std::string CompressorDisplayName(bool audio, int index);

}  // namespace quaverly::engine
