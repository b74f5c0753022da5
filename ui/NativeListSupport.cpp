#include "ui/NativeListSupport.h"

#include <wx/dataview.h>

#include <cstring>

#ifdef __WXGTK3__
#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>
#endif

#ifdef __WXGTK3__

namespace {

// A plain press on a row of a selection: the tree view selects that row alone
// at once, and the selection from before comes back right after it, before
// anything is drawn. A click that ends without a drag selects the row alone.
struct HeldPress {
    GtkTreePath* pPressed = nullptr;
    GList* pSelected = nullptr; // GtkTreePath*
    void Clear() {
        if (pPressed)
            gtk_tree_path_free(pPressed);
        pPressed = nullptr;
        ClearSelected();
    }
    void ClearSelected() {
        g_list_free_full(pSelected, reinterpret_cast<GDestroyNotify>(gtk_tree_path_free));
        pSelected = nullptr;
    }
    ~HeldPress() { Clear(); }
};
constexpr const char* kHeldPressKey = "sitedock-held-press";

HeldPress* HeldPressOf(GtkWidget* pView) {
    return static_cast<HeldPress*>(g_object_get_data(G_OBJECT(pView), kHeldPressKey));
}

gboolean RestoreSelection(gpointer pData) {
    auto* pView = static_cast<GtkWidget*>(pData);
    if (HeldPress* pHeld = HeldPressOf(pView)) {
        GtkTreeSelection* pSelection = gtk_tree_view_get_selection(GTK_TREE_VIEW(pView));
        for (GList* p = pHeld->pSelected; p; p = p->next)
            gtk_tree_selection_select_path(pSelection, static_cast<GtkTreePath*>(p->data));
        pHeld->ClearSelected();
    }
    g_object_unref(pView);
    return G_SOURCE_REMOVE;
}

gboolean OnButtonPress(GtkWidget* pWidget, GdkEventButton* pEvent, gpointer) {
    HeldPress* pHeld = HeldPressOf(pWidget);
    GtkTreeView* pView = GTK_TREE_VIEW(pWidget);
    if (!pHeld || pEvent->type != GDK_BUTTON_PRESS || pEvent->button != 1 ||
        (pEvent->state & (GDK_SHIFT_MASK | GDK_CONTROL_MASK)) ||
        pEvent->window != gtk_tree_view_get_bin_window(pView))
        return FALSE;
    GtkTreeSelection* pSelection = gtk_tree_view_get_selection(pView);
    GtkTreePath* pPath = nullptr;
    if (gtk_tree_selection_count_selected_rows(pSelection) < 2 ||
        !gtk_tree_view_get_path_at_pos(pView, static_cast<int>(pEvent->x),
                                       static_cast<int>(pEvent->y), &pPath, nullptr, nullptr,
                                       nullptr))
        return FALSE;
    if (!gtk_tree_selection_path_is_selected(pSelection, pPath)) {
        gtk_tree_path_free(pPath);
        return FALSE;
    }
    pHeld->Clear();
    pHeld->pPressed = pPath;
    pHeld->pSelected = gtk_tree_selection_get_selected_rows(pSelection, nullptr);
    g_idle_add_full(G_PRIORITY_HIGH, RestoreSelection, g_object_ref(pWidget), nullptr);
    return FALSE;
}

gboolean OnButtonRelease(GtkWidget* pWidget, GdkEventButton* pEvent, gpointer) {
    HeldPress* pHeld = HeldPressOf(pWidget);
    if (!pHeld || pEvent->button != 1 || !pHeld->pPressed)
        return FALSE;
    // No drag came of it: the click selects the row alone.
    GtkTreeSelection* pSelection = gtk_tree_view_get_selection(GTK_TREE_VIEW(pWidget));
    gtk_tree_selection_unselect_all(pSelection);
    gtk_tree_selection_select_path(pSelection, pHeld->pPressed);
    pHeld->Clear();
    return FALSE;
}

void OnDragBegin(GtkWidget* pWidget, GdkDragContext*, gpointer) {
    // The drag takes the whole selection, and it stays.
    if (HeldPress* pHeld = HeldPressOf(pWidget)) {
        if (pHeld->pPressed)
            gtk_tree_path_free(pHeld->pPressed);
        pHeld->pPressed = nullptr;
    }
}

// A cell of a custom renderer that reads out what the renderer was last given.
using CellTextFn = std::function<wxString()>;
constexpr const char* kCellTextKey = "sitedock-cell-text";

struct SitedockTextCellAccessible {
    GtkRendererCellAccessible parent;
};
struct SitedockTextCellAccessibleClass {
    GtkRendererCellAccessibleClass parentClass;
};

G_DEFINE_TYPE(SitedockTextCellAccessible, sitedock_text_cell_accessible,
              GTK_TYPE_RENDERER_CELL_ACCESSIBLE)

void UpdateCellText(GtkCellAccessible* pCell, gboolean bEmitSignal) {
    GtkCellRenderer* pRenderer = nullptr;
    g_object_get(pCell, "renderer", &pRenderer, nullptr);
    if (!pRenderer)
        return;
    wxString text;
    if (auto* pFn = static_cast<CellTextFn*>(g_object_get_data(G_OBJECT(pRenderer), kCellTextKey)))
        text = (*pFn)();
    g_object_unref(pRenderer);
    AtkObject* pAtk = ATK_OBJECT(pCell);
    const char* pszOld = pAtk->name;
    wxScopedCharBuffer utf8 = text.utf8_str();
    if (pszOld && std::strcmp(pszOld, utf8.data()) == 0)
        return;
    if (bEmitSignal) {
        atk_object_set_name(pAtk, utf8.data());
    } else {
        // A cell being set up tells no one yet.
        g_free(pAtk->name);
        pAtk->name = g_strdup(utf8.data());
    }
}

void sitedock_text_cell_accessible_class_init(SitedockTextCellAccessibleClass* pClass) {
    GTK_CELL_ACCESSIBLE_CLASS(pClass)->update_cache = UpdateCellText;
}

void sitedock_text_cell_accessible_init(SitedockTextCellAccessible*) {}

// A tree view's accessible that takes the name the program gave the view. It
// is made only when a screen reader asks: made for every list up front, it
// would follow each row of a big folder at every reading, with no one to tell.
constexpr const char* kAccessibleNameKey = "sitedock-accessible-name";

struct SitedockTreeViewAccessible {
    GtkTreeViewAccessible parent;
};
struct SitedockTreeViewAccessibleClass {
    GtkTreeViewAccessibleClass parentClass;
};

G_DEFINE_TYPE(SitedockTreeViewAccessible, sitedock_tree_view_accessible,
              GTK_TYPE_TREE_VIEW_ACCESSIBLE)

void InitializeTreeViewAccessible(AtkObject* pAtk, gpointer pWidget) {
    ATK_OBJECT_CLASS(sitedock_tree_view_accessible_parent_class)->initialize(pAtk, pWidget);
    if (const auto* pszName =
            static_cast<const char*>(g_object_get_data(G_OBJECT(pWidget), kAccessibleNameKey)))
        atk_object_set_name(pAtk, pszName);
}

void sitedock_tree_view_accessible_class_init(SitedockTreeViewAccessibleClass* pClass) {
    ATK_OBJECT_CLASS(pClass)->initialize = InitializeTreeViewAccessible;
}

void sitedock_tree_view_accessible_init(SitedockTreeViewAccessible*) {}

} // namespace

void SetAccessibleName(wxDataViewCtrl& list, const wxString& name) {
    GtkWidget* pView = list.GtkGetTreeView();
    g_object_set_data_full(G_OBJECT(pView), kAccessibleNameKey, g_strdup(name.utf8_str()), g_free);
    // Once for the class: tree views made from now on name their accessible
    // when a screen reader first asks for it.
    static const bool s_bTypeSet = [pView] {
        gtk_widget_class_set_accessible_type(GTK_WIDGET_GET_CLASS(pView),
                                             sitedock_tree_view_accessible_get_type());
        return true;
    }();
    (void)s_bTypeSet;
}

void KeepSelectionOnPress(wxDataViewCtrl& list) {
    GtkWidget* pView = list.GtkGetTreeView();
    g_object_set_data_full(G_OBJECT(pView), kHeldPressKey, new HeldPress,
                           [](gpointer p) { delete static_cast<HeldPress*>(p); });
    g_signal_connect(pView, "button-press-event", G_CALLBACK(OnButtonPress), nullptr);
    g_signal_connect(pView, "button-release-event", G_CALLBACK(OnButtonRelease), nullptr);
    g_signal_connect(pView, "drag-begin", G_CALLBACK(OnDragBegin), nullptr);
}

void SetAccessibleCellText(wxDataViewCustomRenderer& renderer, std::function<wxString()> fnText) {
    GtkCellRenderer* pRenderer = renderer.GetGtkHandle();
    if (!pRenderer)
        return;
    g_object_set_data_full(G_OBJECT(pRenderer), kCellTextKey, new CellTextFn(std::move(fnText)),
                           [](gpointer p) { delete static_cast<CellTextFn*>(p); });
    // Per renderer class: every custom renderer of the program gets the cell
    // type, and one without a text reads out nothing, as before.
    gtk_cell_renderer_class_set_accessible_type(GTK_CELL_RENDERER_GET_CLASS(pRenderer),
                                                sitedock_text_cell_accessible_get_type());
}

#else

void SetAccessibleName(wxDataViewCtrl& list, const wxString& name) {
    list.SetName(name);
}
void KeepSelectionOnPress(wxDataViewCtrl&) {}
void SetAccessibleCellText(wxDataViewCustomRenderer&, std::function<wxString()>) {}

#endif
