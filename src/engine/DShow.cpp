/*
 * Wraps edits of the filter graph in helpers that return an HRESULT, while the compressor
 * enumeration throws CTVException instead. A filter is created first and then handed to the graph,
 * which leaves callers a plain pointer to it. Removal cuts connections before filters:
 * RemoveUpstream recurses against the data flow and, on meeting a filter with several outputs,
 * ends the freed branch through AddNullRenderer.
 */
#include "engine/DShow.h"

#include "engine/TVException.h"

namespace quaverly::engine {

int CountPins(const mg::Filter& filter, mg::PinDirection direction) {
  int n = 0;
  for (const mg::Pin* p : filter.Pins()) n += p->Direction() == direction;
  return n;
}

mg::Pin* FindPin(const mg::Filter& filter, mg::PinDirection direction) {
  return filter.PinAt(direction, 0);
}

mg::Pin* FindPinByConnection(const mg::Filter& filter, mg::PinDirection direction, bool connected) {
  for (mg::Pin* p : filter.Pins())
    if (p->Direction() == direction && IsPinConnected(*p) == connected) return p;
  return nullptr;
}

bool IsPinConnected(const mg::Pin& pin) { return pin.IsConnected(); }

mg::HRESULT AddFilterByClsid(mg::Graph& graph, const std::string& clsid, const std::string& name, mg::Filter** added) {
  std::unique_ptr<mg::Filter> filter;
  const mg::HRESULT hr = mg::CreateFilter(clsid, filter);
  if (mg::Failed(hr)) return hr;
  // Ownership moves into the graph here; the pointer returned through added does not own the
  // filter.
  return graph.AddFilter(std::move(filter), name, added);
}

mg::HRESULT AddFilterByDisplayName(mg::Graph& graph, const std::string& displayName, const std::string& name,
                                   mg::Filter** added) {
  std::unique_ptr<mg::Filter> filter;
  const mg::HRESULT hr = mg::CreateFilterByDisplayName(displayName, filter);
  if (mg::Failed(hr)) return hr;
  return graph.AddFilter(std::move(filter), name, added);
}

mg::HRESULT AddNullRenderer(mg::Graph& graph, mg::Pin** input) {
  mg::Filter* renderer = nullptr;
  const mg::HRESULT hr = AddFilterByClsid(graph, mg::kClsidNullRenderer, "", &renderer);
  if (mg::Failed(hr)) return hr;
  if (input) *input = FindPin(*renderer, mg::PinDirection::kInput);
  return hr;
}

mg::HRESULT RemoveFilter(mg::Graph& graph, mg::Filter* filter) {
  if (!filter) return mg::E_POINTER;
  for (mg::Pin* p : filter->Pins()) {
    if (!p->IsConnected()) continue;
    // A failed disconnect ends the call with the filter still in the graph, while pins handled
    // before it stay disconnected.
    const mg::HRESULT hr = graph.Disconnect(p);
    if (mg::Failed(hr)) return hr;
  }
  return graph.RemoveFilter(filter);
}

// The filter passed in stays in the graph with its inputs open; a caller that wants it gone calls
// RemoveFilter afterwards.
mg::HRESULT RemoveUpstream(mg::Graph& graph, mg::Filter* filter) {
  if (!filter) return mg::E_POINTER;
  for (mg::Pin* in : filter->Pins()) {
    if (in->Direction() != mg::PinDirection::kInput || !in->IsConnected()) continue;
    // The peer pin is fetched before Disconnect, because the link that leads to it is gone
    // afterwards.
    mg::Pin* out = in->ConnectedTo();
    mg::Filter& upstream = out->Owner();
    mg::HRESULT hr = graph.Disconnect(in);
    if (mg::Failed(hr)) return hr;
    // Output pins count whether connected or not. In a row of source, two-output splitter, decoder
    // and renderer, a call on the renderer removes the decoder, then finds two outputs on the
    // splitter, keeps it and ends its freed pin in a Null Renderer.
    if (CountPins(upstream, mg::PinDirection::kOutput) == 1) {
      hr = RemoveUpstream(graph, &upstream);
      if (mg::Failed(hr)) return hr;
      hr = graph.RemoveFilter(&upstream);
    } else {
      mg::Pin* nullInput = nullptr;
      hr = AddNullRenderer(graph, &nullInput);
      if (mg::Failed(hr)) return hr;
      hr = graph.ConnectDirect(out, nullInput);
    }
    if (mg::Failed(hr)) return hr;
  }
  return mg::S_OK;
}

mg::HRESULT FindRenderers(const mg::Graph& graph, std::vector<mg::Filter*>& video, std::vector<mg::Filter*>& audio) {
  video.clear();
  audio.clear();
  for (mg::Filter* f : graph.Filters()) {
    if (f->IsVideoRenderer()) video.push_back(f);
    if (f->IsAudioRenderer()) audio.push_back(f);
  }
  return mg::S_OK;
}

void EnumCategory(const std::string& category, const std::function<bool(const mg::Moniker&)>& callback) {
  std::vector<mg::Moniker> monikers;
  // A failed enumeration throws before the first callback has run.
  ThrowOnFailedHr(mg::EnumerateCategory(category, monikers), QV_HERE);
  for (const mg::Moniker& m : monikers)
    if (!callback(m)) break;
}

namespace {
const char* CategoryOf(bool audio) {
  return audio ? mg::kCategoryAudioCompressors : mg::kCategoryVideoCompressors;
}
}  // namespace

void ListCompressors(bool audio, std::ostream& out) {
  int index = 0;
  EnumCategory(CategoryOf(audio), [&](const mg::Moniker& m) {
    if (m.friendlyName.empty()) return true;
    char line[16];
    // Room for the widest int: 11 characters, the brackets, the blank and the terminator make 15
    // bytes.
    std::snprintf(line, sizeof line, "[%2d] ", index++);
    out << line << m.friendlyName << "\n";
    return true;
  });
}

std::string CompressorDisplayName(bool audio, int index) {
  std::string name;
  int i = 0;
  EnumCategory(CategoryOf(audio), [&](const mg::Moniker& m) {
    if (i++ != index) return true;
    name = m.displayName;
    // Returning false makes EnumCategory stop at the match; without a match the walk runs out and
    // name stays empty.
    return false;
  });
  return name;
}

}  // namespace quaverly::engine
