// The layer compositor of the dialog scroll area: its bookkeeping (keys, identities, spans, the
// diff, the schedule, trimming, the parked state) as tables, and whole passes in composition mode
// on a scrolled list inside a tree frame: placement, scrolling, resizing, the budget, the bars.
#include <gtest/gtest.h>

#include "core/ui/ds/popup/layer.h"
#include "ds/frame_fixture.h"

namespace ft::ds {
namespace {

using testing::FrameMachine;
using testing::FrameSeen;

// ---- bookkeeping ----------------------------------------------------------------------------------

TEST(LayerKey, HashesVariantAndKey) {
    // A default tree holds a root node 0 with no key, and the layer key is read for that node.
    Tree t;
    // Both hashes are fixed expectations for the default root and for the same root keyed "abc".
    // Any change to how layer_key mixes the variant and the key changes them, so these constants
    // must be refreshed together with it.
    EXPECT_EQ(layer::layer_key(t, 0), 0x6fdc15f29798bd55ull);
    t.at(0).key = std::make_shared<const std::string>("abc");
    EXPECT_EQ(layer::layer_key(t, 0), 0xd852458867b704d5ull);
}

TEST(EntryIdentity, FramePartsAndContentUnderAKeyedElementKeepTheirIdentity) {
    Tree t;
    // An entry whose node index is -1 names no node, yet it still gets a fixed identity from its
    // other fields.
    EXPECT_EQ(layer::entry_identity(t, {-1, 1, 0, {}, 0}), 0xaec0017df5913650ull);
    const std::uint32_t plain = t.push_node(0, Node{});
    Node keyed;
    keyed.key = std::make_shared<const std::string>("list");
    const std::uint32_t list = t.push_node(0, std::move(keyed));
    const std::uint32_t inside = t.push_node(list, Node{});
    const std::uint32_t after = t.push_node(0, Node{});
    // Builds the identity of node n alone, with every other entry field zero or empty, so the only
    // difference between the two trees is where n sits.
    const auto id = [&](const Tree& tree, std::uint32_t n) {
        return layer::entry_identity(tree, {static_cast<std::int32_t>(n), 0, 0, {}, 0});
    };
    // Identities measured in the first tree, where the keyed list is the second child of the root.
    const std::uint64_t in_before = id(t, inside), list_before = id(t, list), after_before = id(t, after);
    (void)plain;

    // The same page with one more node in front of the keyed element.
    Tree u;
    u.push_node(0, Node{});
    u.push_node(0, Node{});
    Node keyed2;
    keyed2.key = std::make_shared<const std::string>("list");
    const std::uint32_t list2 = u.push_node(0, std::move(keyed2));
    const std::uint32_t inside2 = u.push_node(list2, Node{});
    const std::uint32_t after2 = u.push_node(0, Node{});
    // The keyed element keeps its identity even though its index moved.
    EXPECT_EQ(id(u, list2), list_before);
    // A node inside the keyed element keeps its identity too, because it is placed relative to the
    // key rather than by its raw index.
    EXPECT_EQ(id(u, inside2), in_before);
    // The unkeyed sibling after the list is not under the key, so its shifted index gives it a new
    // identity.
    EXPECT_NE(id(u, after2), after_before) << "unkeyed content after it moves";
}

// Spans are half-open, so {0, 5}, {5, 10} and {10, 20} touch and merge into one {0, 20}. An empty
// span such as {3, 3} leaves the list unchanged.
TEST(Spans, InsertSubtractIntersectTotal) {
    SpanList l{{0, 5}, {10, 20}};
    spans::insert(l, 5, 10);
    EXPECT_EQ(l, (SpanList{{0, 20}}));
    spans::insert(l, 3, 3);
    EXPECT_EQ(l, (SpanList{{0, 20}}));
    spans::insert(l, 30, 40);
    spans::insert(l, 25, 28);
    // A gap between spans stays: 20..25 is not covered, so {25, 28} stands apart, and the list is
    // kept in order even when spans are inserted out of order.
    EXPECT_EQ(l, (SpanList{{0, 20}, {25, 28}, {30, 40}}));
    // Overlapping subtrahends remove their union: 10..20 and 15..30 take out 10..30, and 90..200
    // reaching past the end clips the span at 90.
    EXPECT_EQ(spans::subtract({{0, 100}}, {{10, 20}, {15, 30}, {90, 200}}), (SpanList{{0, 10}, {30, 90}}));
    EXPECT_EQ(spans::subtract({{0, 10}, {20, 30}}, {}), (SpanList{{0, 10}, {20, 30}}));
    // Each span is clipped to 5..25, and the span 40..50 outside that range drops out.
    EXPECT_EQ(spans::intersect({{0, 10}, {20, 30}, {40, 50}}, {5, 25}), (SpanList{{5, 10}, {20, 25}}));
    // The sum of the lengths, 10 + 5 = 15.
    EXPECT_EQ(spans::total({{0, 10}, {20, 25}}), 15);
}

// Rows 10..100 form the range, key 1 is excluded and key 2 must lie wholly inside the range.
TEST(SpanWanted, ExcludedOverlappingAndWholeOnly) {
    const std::unordered_set<std::uint64_t> excluded{1}, whole{2};
    struct Case {
        std::uint64_t key;
        std::int32_t top, bottom;
        bool wanted;
    };
    // Key 1 is refused outright. Key 3 needs only an overlap, so 100..120 and 0..10 fail because
    // half-open ends meet but do not overlap. Key 2 passes at 10..20 but fails at 5..20, which
    // sticks out above the range.
    for (const Case c : {Case{1, 10, 20, false}, Case{3, 10, 20, true}, Case{3, 100, 120, false}, Case{3, 0, 10, false},
                         Case{2, 10, 20, true}, Case{2, 5, 20, false}})
        EXPECT_EQ(layer::span_wanted(excluded, 10, 100, whole, c.key, c.top, c.bottom), c.wanted)
            << c.key << " " << c.top << ".." << c.bottom;
}

// A layer at (0, 0) to (100, view) with `height` rows of content, the only placement fields the
// schedule tests read.
LayerPlacement placement(std::int32_t view, std::int32_t height) {
    LayerPlacement p;
    p.left = 0;
    p.top = 0;
    p.right = 100;
    p.bottom = view;
    p.height = height;
    return p;
}

// A view of 200 rows at offset 1000 shows rows 1000..1200. The wanted range adds half a view, 100
// rows, on each side, giving 900..1300, and the whole content is valid.
TEST(Schedule, VisibleFirstThenChunksNearestFirstBelowBeforeAbove) {
    LayerState s;
    const auto plan = layer::schedule(s, placement(200, 5000), 1000, {{0, 5000}}, {});
    EXPECT_EQ(plan.wanted, (Span{900, 1300}));
    EXPECT_EQ(plan.visible_due, (SpanList{{1000, 1200}}));
    struct Chunk {
        Span rows;
        std::int64_t priority;
    };
    // Chunks are 32 rows here, not 200 / 8 = 25. They alternate, the nearest below first and then
    // the nearest above, with priorities 0, 1, 64, 65 and so on. The last chunk on each side is
    // cut at the wanted edge: 1296..1300 and 900..904.
    const Chunk expected[] = {{{1200, 1232}, 0},   {{968, 1000}, 1},  {{1232, 1264}, 64},  {{936, 968}, 65},
                              {{1264, 1296}, 128}, {{904, 936}, 129}, {{1296, 1300}, 192}, {{900, 904}, 193}};
    ASSERT_EQ(plan.chunks.size(), std::size(expected));
    for (std::size_t i = 0; i < plan.chunks.size(); ++i) {
        EXPECT_EQ(plan.chunks[i].rows, expected[i].rows) << i;
        EXPECT_EQ(plan.chunks[i].priority, expected[i].priority) << i;
    }
    EXPECT_TRUE(plan.blank.empty());

    // At offset 0 the wanted range would run 0..300, but content only 250 tall cuts it to 0..250,
    // and the negative start is cut to 0.
    EXPECT_EQ(layer::schedule(s, placement(200, 250), 0, {{0, 5000}}, {}).wanted, (Span{0, 250})) << "capped by height";
    // A view of 800 at offset 2000 shows rows up to 2800, so the first chunk below starts there
    // and is 800 / 8 = 100 rows.
    const auto big = layer::schedule(s, placement(800, 5000), 2000, {{0, 5000}}, {});
    EXPECT_EQ(big.chunks.front().rows, (Span{2800, 2900})) << "chunks of a view's eighth";
}

TEST(Schedule, WithoutARequestVisibleRowsNotValidBeforeAreBlank) {
    LayerState s;
    s.drawn = {{0, 50}};
    // An empty span in the fourth argument means nothing is requested, so nothing is due. The
    // wanted rows 0..300 not yet drawn are left as rest. Of the visible rows 0..200, those outside
    // the fifth argument's 0..50 are blank.
    const auto plan = layer::schedule(s, placement(200, 5000), 0, {{0, 0}}, {{0, 50}});
    EXPECT_TRUE(plan.due.empty());
    EXPECT_EQ(plan.rest, (SpanList{{50, 300}}));
    EXPECT_EQ(plan.blank, (SpanList{{50, 200}}));
}

// The view is 200 rows, so eight views are 1600 rows. Drawn rows up to exactly 1600 are left
// alone.
TEST(Trim, OnlyAboveEightViewsKeepingThreeAboveAndFourBelow) {
    LayerState s;
    s.drawn = {{0, 1600}};
    // Each entry holds rows as its rect's top and bottom: entry 1 covers 100..200, entry 2 covers
    // 1450..1500 and is also a mini id.
    s.entries[1] = {0, {0, 100, 10, 200}};
    s.entries[2] = {0, {0, 1450, 10, 1500}};
    s.mini_ids = {2};
    EXPECT_FALSE(layer::trim(s, placement(200, 5000), 0)) << "exactly 8 views";
    s.drawn = {{0, 1601}};
    s.entries[3] = {0, {0, 1550, 10, 1560}};
    s.mini_ids.insert(3);
    // At offset 700 the kept range runs from 700 − 3 × 200 = 100 to 700 + 4 × 200 = 1500. Drawn
    // rows and entries outside it go.
    const auto keep = layer::trim(s, placement(200, 5000), 700);
    ASSERT_TRUE(keep);
    EXPECT_EQ(*keep, (Span{100, 1500}));
    EXPECT_EQ(s.drawn, (SpanList{{100, 1500}}));
    EXPECT_TRUE(s.entries.contains(1));
    EXPECT_TRUE(s.entries.contains(2)) << "ends at the kept end";
    EXPECT_FALSE(s.entries.contains(3)) << "starts beyond it";
    // The mini id of the removed entry 3 goes with it, and entry 2 keeps its id.
    EXPECT_EQ(s.mini_ids, (std::unordered_set<std::uint64_t>{2}));
}

// One frame node records a rect 1000 tall and is then recorded again at 1040 tall, at scale 1.5,
// with all of 0..5000 marked drawn in between.
TEST(DiffRecord, AGrowingScrollFrameInvalidatesOnlyNearItsBottom) {
    Tree t;
    Node frame;
    frame.variant = "frame:tree";
    const std::uint32_t f = t.push_node(0, std::move(frame));
    // The same pass runs twice: without a transition, and with an opacity transition on the frame.
    for (bool transition : {false, true}) {
        LayerState s;
        motion::Transitions transitions;
        if (transition) transitions.insert({f, "opacity"}, {});
        // The seen set lives for the whole case and is shared by both diff_record calls.
        std::unordered_set<std::uint64_t> seen;
        const RecordEntry before{static_cast<std::int32_t>(f), 0, 1, {0, 0, 300, 1000}, 0};
        layer::diff_record(s, t, {&before, 1}, {}, 1.5f, transitions, seen);
        s.drawn = {{0, 5000}};
        const RecordEntry grown{static_cast<std::int32_t>(f), 0, 2, {0, 0, 300, 1040}, 0};
        layer::diff_record(s, t, {&grown, 1}, {}, 1.5f, transitions, seen);
        // Under a transition the frame's rows 0..1040 are all invalidated. Without one, only the
        // 96 rows above the old bottom of 1000, through the new bottom of 1040, are lost, leaving
        // 0..904 drawn.
        if (transition)
            EXPECT_EQ(s.drawn, (SpanList{{1040, 5000}})) << "a frame under a transition invalidates its whole rows";
        else EXPECT_EQ(s.drawn, (SpanList{{0, 1000 - 96}, {1040, 5000}}));
    }
}

TEST(TakeState, ParkedStateComesBackForTheSameKeyUnlessObjectsWereMade) {
    Host host;
    // The first take for key 7 makes a fresh state, and the test marks rows 0..100 as drawn in it.
    layer::take_state(host, 7, true, false).drawn = {{0, 100}};
    host.layer.parked_state = std::move(host.layer.state);
    // Taking the same key again, with no objects made and no full repaint, returns the parked
    // state with its drawn rows.
    EXPECT_EQ(layer::take_state(host, 7, false, false).drawn, (SpanList{{0, 100}}));
    host.layer.parked_state = std::move(host.layer.state);
    // A different key gets a fresh state, and the parked state for key 7 is dropped rather than
    // kept for later.
    EXPECT_TRUE(layer::take_state(host, 8, false, false).drawn.empty()) << "another key";
    EXPECT_FALSE(host.layer.parked_state);
    // take_state has put the new key-8 state in host.layer.state, so it can be marked and parked
    // again.
    host.layer.state->drawn = {{0, 100}};
    host.layer.parked_state = std::move(host.layer.state);
    // Same key as the parked state, but new objects were made, so the old rows cannot be trusted
    // and the state comes back empty.
    EXPECT_TRUE(layer::take_state(host, 8, true, false).drawn.empty()) << "objects made anew";
    host.layer.state->drawn = {{0, 100}};
    // Here the live state holds drawn rows with nothing parked, and a full repaint still clears
    // them.
    EXPECT_TRUE(layer::take_state(host, 8, false, true).drawn.empty()) << "a full repaint";
}

// ---- whole passes ---------------------------------------------------------------------------------

double still_clock() { return 0; }

// A list of 30 coloured rows of 40 DIPs every 50 in a dialog scroll area that fills a tree frame
// (20, 20, 400 x 300), scrolled by `offset`. The rectangles are placed as the layout places them
// (a frame's own layout redoes them after a message that may change the layout).
struct ScrollScene {
    // The test window, or 0 if creating it failed.
    win::HWND window = 0;
    SharedTree tree = std::make_shared<Tree>();
    std::unique_ptr<Host> host;
    // Node indices of the tree frame and of the scroll area inside it.
    std::uint32_t frame = 0, area = 0;
    std::vector<std::uint32_t> rows;
    // The current scroll offset, kept so scroll_to can move the rows by the difference.
    float offset = 0;

    // area_right_short narrows the scroll area so that it stops short of the frame's inner right
    // edge. window_class lets a test route messages through its own procedure.
    explicit ScrollScene(float area_right_short = 0, const char* window_class = "Recorder") {
        // The window is 560 × 400, which matches the root rect below.
        auto h = win::CreateWindowExW(0, window_class, "layer", win::WS_POPUP | win::WS_VISIBLE, 0, 0, 560, 400);
        window = h ? *h : 0;
        tree->at(0).rect = {0, 0, 560, 400};
        // Padding is in top, right, bottom, left order, so 20 on top and 20 on the left put the
        // frame at (20, 20).
        tree->at(0).layout.padding = {20, 0, 0, 20};
        Node f;
        f.variant = "frame:tree";
        f.rect = {20, 20, 400, 300};
        f.layout.width = SizeSpec::fixed(400);
        f.layout.height = SizeSpec::fixed(300);
        // The frame's 1-pixel padding puts the area at (21, 21), and at full width the area's
        // right edge 21 + 398 = 419 meets the frame's inner right edge.
        f.layout.padding = Sides::all(1);
        frame = tree->push_node(0, std::move(f));
        Node a;
        a.rect = {21, 21, 398 - area_right_short, 298};
        a.layout.width = SizeSpec::fixed(398 - area_right_short);
        a.layout.height = SizeSpec::fixed(298);
        a.layout.direction = Direction::Column;
        a.layout.gap = 10;
        // A left padding of 10 indents the rows to x 31. Rows 40 tall with a gap of 10 start every
        // 50, so the last row ends at 21 + 50 × 29 + 40 = 1511, which is 1490 below the area's
        // top.
        a.layout.padding = {0, 0, 0, 10};
        area = tree->push_node(frame, std::move(a));
        for (int i = 0; i < 30; ++i) {
            Node r;
            r.variant = i % 2 ? "fill:accent" : "fill:danger";
            r.rect = {31, 21.0f + 50.0f * static_cast<float>(i), 300, 40};
            r.layout.width = SizeSpec::fixed(300);
            r.layout.height = SizeSpec::fixed(40);
            rows.push_back(tree->push_node(area, std::move(r)));
        }
        // value() throws if the host cannot be created, so every test here has a host.
        host = Host::create(tree, {}).value();
        // Makes the area the dialog scroll area at offset 0.
        host->scroll.dialog_scroll = {1, area, 0};
        // What would ask for the layer is the application's; here the request is set directly.
        host->layer.request = std::pair{0.0f, 1500.0f};
        // The chunk budget is the one test that wants time to pass; elsewhere a loaded machine
        // must not stop the drawing.
        layer::set_budget_clock(&still_clock);
    }
    // Sets the budget clock back to null when the scene ends, so no later test sees this scene's
    // clock.
    ~ScrollScene() { layer::set_budget_clock(nullptr); }
    // One frame of the window through its host.
    FrameSeen paint(const d2d::Trace& trace) { return testing::paint(*host, window, trace); }
    // The next frame repaints the whole window.
    void force_full() { host->frame.full_repaint = 1; }
    // Copying is deleted because the scene owns one window and one host.
    ScrollScene(const ScrollScene&) = delete;
    ScrollScene& operator=(const ScrollScene&) = delete;
    // Scrolls as a relayout would: the rows move up by the offset.
    void scroll_to(float to) {
        // Rows move by the difference from the last offset, so going 0 → 100 → 0 moves them up 100
        // and then back down 100.
        for (std::uint32_t r : rows) tree->at(r).rect.y -= to - offset;
        offset = to;
        host->scroll.dialog_scroll.offset = to;
    }
};

// LayerPass tests run their scenes through FrameMachine's on_ui_thread and pump.
class LayerPass : public FrameMachine {};

TEST_F(LayerPass, PlacementRadiiInATreeFrameAndEmptyClips) {
    on_ui_thread(d2d::Backend::Trace, [&](d2d::Trace&) {
        ScrollScene touching;
        // Placement for the full-width area: the area's own device rect, with the frame's 13-pixel
        // bottom radii at both corners.
        auto at = layer::split_dialog_scroll(*touching.host);
        ASSERT_TRUE(at);
        EXPECT_TRUE(at->framed);
        EXPECT_EQ((DeviceRect{at->left, at->top, at->right, at->bottom}), (DeviceRect{21, 21, 419, 319}));
        EXPECT_EQ(at->bottom_left_radius, 13);
        EXPECT_EQ(at->bottom_right_radius, 13);
        // 1490 is the content height, from the area's top at 21 to the last row's bottom at 1511.
        EXPECT_EQ(at->height, 1490);

        ScrollScene short_right(2);
        at = layer::split_dialog_scroll(*short_right.host);
        ASSERT_TRUE(at);
        EXPECT_EQ(at->bottom_left_radius, 13);
        EXPECT_EQ(at->bottom_right_radius, 0) << "the area stops 2 px short of the inner right";

        // A clipping frame of zero width leaves nothing of the area visible, so there is no
        // placement.
        touching.tree->at(touching.frame).clip = true;
        touching.tree->at(touching.frame).rect = {20, 20, 0, 300};
        EXPECT_FALSE(layer::split_dialog_scroll(*touching.host)) << "clipped away";
    });
}

TEST_F(LayerPass, PlacementFollowsADpiChangeBeforeTheNextPaint) {
    on_ui_thread(d2d::Backend::Trace, [&](d2d::Trace&) {
        ScrollScene scene;
        (void)scene.host->handle_message(scene.window, win::WM_DPICHANGED, (144u << 16) | 144u, 0);
        const auto at = layer::split_dialog_scroll(*scene.host);
        ASSERT_TRUE(at);
        // Area edges at scale 1.5: 21 → 31.5 → 32, 419 → 628.5 → 629, 319 → 478.5 → 479. The
        // radius becomes 13 × 1.5 = 19.5.
        EXPECT_EQ((DeviceRect{at->left, at->top, at->right, at->bottom}), (DeviceRect{32, 32, 629, 479}))
            << "the area (21, 21, 398 x 298) at scale 1.5, halves rounded away from zero";
        EXPECT_EQ(at->bottom_left_radius, 19.5f);
    });
}

// A kit window: its procedure hands every message to the host of the window's thread.
thread_local Host* window_host = nullptr;
// The host's events are cleared after each message. A message the host does not handle, or any
// message arriving when no host is set, goes to DefWindowProcW.
win::LRESULT host_proc(win::HWND h, win::UINT m, win::WPARAM wp, win::LPARAM lp) {
    if (window_host) {
        const auto [handled, result] = window_host->handle_message(h, m, wp, lp);
        window_host->events.clear();
        if (handled) return result;
    }
    return win::DefWindowProcW(h, m, wp, lp);
}

TEST_F(LayerPass, AKitWindowAskedForTheLayerShowsItsRowsFromTheLayerAndScrollsThem) {
    on_ui_thread(d2d::Backend::Pixels, [&](d2d::Trace& trace) {
        (void)win::RegisterClassExW({.lpszClassName = "LayerKit", .lpfnWndProc = &host_proc});
        ScrollScene scene(0, "LayerKit");
        // Set before any pump so the window's messages reach this scene's host.
        window_host = scene.host.get();
        // The request is taken away first so the first frame is drawn by the window alone, as the
        // reference picture for later comparisons.
        const auto request = std::exchange(scene.host->layer.request, std::nullopt);
        pump();
        EXPECT_EQ(scene.host->painter.window_surface.mode, WindowSurface::Composition);
        EXPECT_FALSE(scene.host->layer.this_frame);
        const screen::Image window_only = screen::window_pixels(scene.window);

        // The request set as the application would, with a frame asked for.
        scene.host->layer.request = request;
        // Invalidating the window asks for the frame in which the layer is split off.
        win::InvalidateRect(scene.window, nullptr, false);
        pump();
        const Layer& layer = scene.host->painter.window_surface.composition->layer;
        EXPECT_TRUE(scene.host->layer.this_frame);
        EXPECT_EQ(layer.state, Layer::Attached);
        // The virtual surface is the area's width, 398, by the content height, 1490.
        EXPECT_EQ(trace.texts({"CreateVirtualSurface"}),
                  (std::vector<std::string>{"CreateVirtualSurface(398,1490 ignore)"}));
        const screen::Image split = screen::window_pixels(scene.window);
        // The layer's clip is square at the top, where the frame's corners are round: along the
        // rows' columns the composed picture is the one the window drew itself.
        for (const int x : {100, 200, 300})
            for (int y = 0; y < 400; ++y) ASSERT_EQ(split.at(x, y), window_only.at(x, y)) << x << "," << y;
        // Column x 100 at y 30 lies in row 0 (21..61), at y 80 in row 1 (71..111) and at y 130 in
        // row 2, so the colours alternate.
        EXPECT_NE(split.at(100, 30), split.at(100, 80)) << "alternating rows";
        EXPECT_EQ(split.at(100, 30), split.at(100, 130));

        // The application scrolls by 50: the layer moves its content, the window does not draw it.
        trace.clear();
        // Scrolls the dialog by 50 through the host's scroll path, not through scroll_to.
        scene.host->scroll.scroll_dialog(scene.window, scene.host->scroll_context(), 50);
        pump();
        // No pending move remains, because the split frame handled the scroll.
        EXPECT_FALSE(scene.host->scroll.pending_move) << "the split frame took the move";
        EXPECT_TRUE(trace.texts({"IDCompositionSurface::Scroll"}).empty()) << "no window pixels moved";
        const auto offsets = trace.texts({"SetOffsetY"});
        EXPECT_FALSE(offsets.empty());
        // Each offset set in the trace is −50, moving the layer's content up.
        for (const std::string& o : offsets) EXPECT_EQ(o, "SetOffsetY(-50)");
        const screen::Image scrolled = screen::window_pixels(scene.window);
        // After scrolling, the pixel at y shows what was at y + 50 before.
        for (const int y : {30, 80, 250})
            EXPECT_EQ(scrolled.at(100, y), split.at(100, y + 50))
                << "row at " << y << " is the one 50 px below it before";
        // Cleared before the scene ends, so later messages to this thread no longer reach a host
        // that is gone.
        window_host = nullptr;
    });
}

TEST_F(LayerPass, SplitDrawsTheLayerAndScrollingUnchangedContentOnlyMovesIt) {
    on_ui_thread(d2d::Backend::Pixels, [&](d2d::Trace& trace) {
        ScrollScene scene;
        // The first paint has no complete layer picture yet, so the frame is not split.
        EXPECT_FALSE(scene.paint(trace).split) << "no complete picture yet";
        const auto first = scene.paint(trace);
        EXPECT_TRUE(first.split);
        EXPECT_FALSE(first.more);
        const Layer& layer = scene.host->painter.window_surface.composition->layer;
        EXPECT_EQ(layer.state, Layer::Attached);
        // The view is 298 rows, and the wanted range runs from 0 to 298 plus half a view of 149,
        // so 0..447 is drawn.
        EXPECT_EQ(scene.host->layer.state->drawn, (SpanList{{0, 447}}));
        // The layer shows the rows: row 0 (danger) at the top of the area.
        const screen::Image img = screen::window_pixels(scene.window);
        EXPECT_NE(img.at(100, 30), img.at(100, 80)) << "alternating rows";

        // At offset 100 the wanted range grows to 100 + 298 + 149 = 547, so rows 447..547 are
        // drawn.
        scene.scroll_to(100);
        scene.paint(trace);  // rows 447..547 come within the wanted window and are drawn
        trace.clear();
        scene.scroll_to(0);
        // Every row needed at offset 0 is already drawn, so scrolling back only sets the offset
        // and commits once.
        const auto back = scene.paint(trace);
        EXPECT_TRUE(back.drawn.empty());
        const std::uint64_t content = layer.virtual_surface->id();
        for (const auto& call : trace.calls()) EXPECT_NE(call.object, content) << "nothing is drawn: " << call.text;
        EXPECT_TRUE(trace.texts({"CreateVirtualSurface", "Resize"}).empty());
        EXPECT_EQ(trace.texts({"SetOffsetY"}), (std::vector<std::string>{"SetOffsetY(0)"}));
        EXPECT_EQ(trace.texts({"Commit"}).size(), 1u);
        const screen::Image again = screen::window_pixels(scene.window);
        // The picture is identical pixel for pixel to the one before scrolling.
        EXPECT_EQ(again.pixels, img.pixels) << "scrolled back, the window shows what it showed";
    });
}

TEST_F(LayerPass, HeightChangesResizeWidthChangesRemake) {
    on_ui_thread(d2d::Backend::Trace, [&](d2d::Trace& trace) {
        ScrollScene scene;
        scene.paint(trace);
        scene.paint(trace);
        trace.clear();
        // Making the last row 140 tall grows the content from 1490 to 1590.
        scene.tree->at(scene.rows.back()).rect.h = 140;  // the content grows by 100
        scene.paint(trace);
        // A height change resizes the existing surface.
        EXPECT_EQ(trace.texts({"Resize", "CreateVirtualSurface"}), (std::vector<std::string>{"Resize(398,1590)"}));
        EXPECT_FALSE(scene.host->layer.state->drawn.empty()) << "drawn rows are kept";

        trace.clear();
        // A width change cannot reuse the surface, so a new one is made at 300 × 1590.
        scene.tree->at(scene.area).rect.w = 300;
        scene.paint(trace);
        EXPECT_EQ(trace.texts({"Resize", "CreateVirtualSurface"}),
                  (std::vector<std::string>{"CreateVirtualSurface(300,1590 ignore)"}));
        // The new surface starts empty, so the drawn rows fall back to the first wanted range,
        // 0..447.
        EXPECT_EQ(scene.host->layer.state->drawn, (SpanList{{0, 447}})) << "everything drawn anew";
    });
}

TEST_F(LayerPass, HeightLimit) {
    for (std::int32_t extra : {0, 1}) {
        on_ui_thread(d2d::Backend::Trace, [&](d2d::Trace& trace) {
            ScrollScene scene;
            scene.paint(trace);
            // The lowest row ends 16,777,215 (or one more) pixels below the area's top, which is
            // moved to 0 so that the bottom edge is exact in single precision.
            scene.tree->at(scene.frame).rect.y = -1;
            scene.tree->at(scene.area).rect.y = 0;
            // The last row is 40 tall, so its bottom lands at 16777215 + extra.
            scene.tree->at(scene.rows.back()).rect.y = 16777215.0f - 40.0f + static_cast<float>(extra);
            scene.paint(trace);
            const Layer& layer = scene.host->painter.window_surface.composition->layer;
            if (extra == 0) {
                EXPECT_EQ(layer.state, Layer::Attached);
                EXPECT_TRUE(scene.host->layer.request);
            } else {
                EXPECT_EQ(layer.state, Layer::NoObjects) << "no room for a layer";
                EXPECT_FALSE(scene.host->layer.request) << "the requests are cleared";
            }
        });
    }
}

double slow_clock() {
    // t is static, so it keeps advancing across calls and across tests in the same process.
    static double t = 0;
    return t += 0.6;  // every reading 0.6 ms later: the budget runs out after the first chunk
}

TEST_F(LayerPass, TheBudgetStopsTheChunksAndOnlyItAsksForAnotherFrame) {
    on_ui_thread(d2d::Backend::Trace, [&](d2d::Trace& trace) {
        ScrollScene scene;
        // The first paint leaves no complete picture, so the budget matters only in the second
        // paint.
        scene.paint(trace);
        layer::set_budget_clock(&slow_clock);
        const auto slowed = scene.paint(trace);
        layer::set_budget_clock(&still_clock);
        EXPECT_TRUE(slowed.more);
        const SpanList after_slow = scene.host->layer.state->drawn;
        EXPECT_LT(spans::total(after_slow), 447) << "chunks were left for later";
        // Even with a spent budget the 298 visible rows are drawn, so only chunks beyond them are
        // left for later.
        EXPECT_GE(spans::total(after_slow), 298) << "the visible rows are drawn whatever the budget";
        // With the still clock back, the remaining chunks finish in one frame and no more frames
        // are asked for.
        EXPECT_FALSE(scene.paint(trace).more);
        EXPECT_EQ(scene.host->layer.state->drawn, (SpanList{{0, 447}}));

        // A request for the top rows only: wanted rows beyond it stay missing, and a still layer
        // asks for no further frame.
        scene.host->layer.request = std::pair{0.0f, 100.0f};
        // A full repaint drops the drawn rows, so only the request's rows 0..100 are drawn again.
        scene.force_full();
        // With rows still missing but no request or budget pending, no frame asks for another.
        for (int i = 0; i < 3; ++i) EXPECT_FALSE(scene.paint(trace).more) << i;
        EXPECT_EQ(scene.host->layer.state->drawn, (SpanList{{0, 100}}));
        EXPECT_GT(scene.host->layer.blank_height, 0) << "the visible rows no request names are blanked";
    });
}

// The thumb is light in any nonzero state, so a hover changes the bars' picture.
void bar_painter(Painter& p, Rect track, Rect thumb, std::uint16_t state, const Theme&, std::uint32_t) {
    p.fill_solid(track, Color::hex(0x202020));
    p.fill_solid(thumb, Color::hex(state ? 0xFFFFFF : 0x808080));
}

TEST_F(LayerPass, AHoveredBarRedrawsOnlyTheBarsSurface) {
    on_ui_thread(d2d::Backend::Trace, [&](d2d::Trace& trace) {
        ScrollScene scene;
        scene.host->scrollbar_painter = &bar_painter;
        scene.paint(trace);
        scene.paint(trace);
        const Layer& layer = scene.host->painter.window_surface.composition->layer;
        ASSERT_TRUE(layer.bars_surface);
        const std::uint64_t bars_id = layer.bars_surface->id();
        trace.clear();
        scene.paint(trace);
        // A frame with no change draws nothing, not even the bars.
        EXPECT_TRUE(trace.texts({"IDCompositionSurface::BeginDraw"}).empty()) << "nothing changed";
        scene.host->scroll.bar_state[0] = 1;
        int bar_draws = 0;
        // Frame times count from the last frame, so the hover colour eases over the steps 0, 50,
        // 100 and 200 ms.
        const double start = scene.host->last_frame_time;
        for (double now : {0.0, 50.0, 100.0, 200.0}) {
            scene.host->frame_time = start + now;
            trace.clear();
            const auto f = scene.paint(trace);
            EXPECT_TRUE(f.drawn.empty()) << now << ": the window itself is not repainted";
            for (const auto& call : trace.calls())
                if (call.text.starts_with("IDCompositionSurface::BeginDraw")) {
                    // Every BeginDraw in these frames is on the bars surface.
                    EXPECT_EQ(call.object, bars_id) << now;
                    ++bar_draws;
                }
        }
        // A colour easing over 150 ms needs at least two redraws across these steps.
        EXPECT_GE(bar_draws, 2) << "the colour eases over 150 ms";
    });
}

TEST_F(LayerPass, UpdatesWhollyOnTheLayersBarsAreLeftToTheLayer) {
    struct Case {
        win::RECT invalid;
        std::vector<DeviceRect> drawn;
    };
    // The dialog bar's track is (409, 21)..(419, 319); with its glow (397, 9)..(431, 331).
    const Case cases[] = {
        {{400, 100, 420, 120}, {}},
        {{380, 100, 420, 120}, {{380, 100, 420, 120}}},
        {{470, 100, 480, 120}, {{470, 100, 480, 120}}},
    };
    // Each case runs on its own scene, so one case's invalid rect does not touch another's.
    for (const Case& c : cases) {
        on_ui_thread(d2d::Backend::Trace, [&](d2d::Trace& trace) {
            ScrollScene scene;
            scene.paint(trace);
            ASSERT_TRUE(scene.paint(trace).split);
            // A dialog scrollbar must exist, or the glow rect being tested would not be there.
            ASSERT_TRUE(scene.host->scroll.dialog_scrollbar(scene.tree.get()));
            win::InvalidateRect(scene.window, &c.invalid, false);
            EXPECT_EQ(scene.paint(trace).drawn, c.drawn) << c.invalid.left;
        });
    }
}

TEST_F(LayerPass, FramesWithoutTheSplitParkTheStateAndTheSameKeyRestoresIt) {
    on_ui_thread(d2d::Backend::Trace, [&](d2d::Trace& trace) {
        ScrollScene scene;
        scene.host->scrollbar_painter = nullptr;  // only the layer's own rows count here
        scene.paint(trace);
        scene.paint(trace);
        const auto request = scene.host->layer.request;
        // Without a request the next frame is not split.
        scene.host->layer.request.reset();
        const auto plain = scene.paint(trace);
        EXPECT_FALSE(plain.split);
        // The window paints all 560 × 400 itself again, including the area the layer had shown.
        EXPECT_TRUE(plain.whole(560, 400)) << "the layer's area is painted by the window again";
        // The layer's objects stay made but are detached, and its state is parked instead of
        // dropped.
        EXPECT_EQ(scene.host->painter.window_surface.composition->layer.state, Layer::Made);
        ASSERT_TRUE(scene.host->layer.parked_state);
        scene.host->layer.request = request;
        trace.clear();
        EXPECT_TRUE(scene.paint(trace).split);
        // The parked rows come back, so at most the window surface is begun or made again.
        EXPECT_TRUE(trace.texts({"IDCompositionSurface::BeginDraw", "CreateVirtualSurface"}).size() <= 1u)
            << "at most the window surface is drawn: the layer's rows came back with its state";
        EXPECT_EQ(scene.host->layer.state->drawn, (SpanList{{0, 447}}));
        // Attached again, with the drawn rows restored as 0..447.
        EXPECT_EQ(scene.host->painter.window_surface.composition->layer.state, Layer::Attached);
    });
}

TEST_F(LayerPass, MiniTreesAreRecordedDrawnAndGiveTheirTextsToTheCache) {
    on_ui_thread(d2d::Backend::Trace, [&](d2d::Trace& trace) {
        ScrollScene scene;
        scene.paint(trace);
        scene.paint(trace);
        MiniTree mini;
        mini.tree.at(0).layout.direction = Direction::Column;
        Node label;
        label.variant = "text";
        label.text = NodeText{NodeText::Static{"A row drawn apart"}};
        mini.tree.push_node(0, std::move(label));
        // The mini tree is laid out at 300 × 40 before it is handed over, so its text already has
        // a layout.
        layout::layout_tree(mini.tree, {}, 300, 40);
        ASSERT_TRUE(mini.tree.at(1).text_layout);
        mini.band_start = 0;
        // The mini tree's band covers rows 0..60 of the content.
        mini.band_end = 60;
        scene.host->layer.mini_trees.push_back(std::move(mini));
        scene.paint(trace);
        EXPECT_TRUE(scene.host->layer.mini_trees.empty()) << "taken by the pass";
        EXPECT_FALSE(scene.host->layer.state->mini_ids.empty());
        bool cached = false;
        for (const auto& [key, entries] : layout::thread_text_cache().map)
            cached = cached || key.text == "A row drawn apart";
        EXPECT_TRUE(cached);
    });
}

}  // namespace
}  // namespace ft::ds
