// The message-map machinery: a class's map is a static table of entries ending in a
// null entry, chained to its base class's map; dispatch walks the chain from the most
// derived class up, so a derived class's entry wins over its base's.
//
// Each ON_* macro makes its entry's handler a small function of its own (a captureless
// lambda) that casts the target to the map's class and calls the member with the
// signature written beside the macro. The types are checked where the map is written,
// and dispatch needs no member-pointer casts: every entry is called the same way.
#pragma once

#include "afx/afx_defs.h"

namespace afx {

class CCmdTarget;

// An entry's handler: runs the member for `target` (an object of the map's class) and
// returns the message's result.
using AFX_THUNK = LRESULT (*)(CCmdTarget* target, WPARAM wParam, LPARAM lParam);

struct AFX_MSGMAP_ENTRY {
    UINT nMessage;  // window message; WM_COMMAND for commands and notifications
    UINT nCode;     // notification code (BN_CLICKED, CN_COMMAND) for WM_COMMAND
    UINT nID;       // control or command id, first of the range
    UINT nLastID;   // last id of the range
    AFX_THUNK pfn;  // null in the entry that ends the table
};

struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

}  // namespace afx

// ---- Declaring and writing a map --------------------------------------------------------
#define DECLARE_MESSAGE_MAP()                                  \
protected:                                                     \
    static const ::afx::AFX_MSGMAP* GetThisMessageMap();       \
    const ::afx::AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                  \
    const ::afx::AFX_MSGMAP* theClass::GetMessageMap() const {                  \
        return GetThisMessageMap();                                             \
    }                                                                           \
    const ::afx::AFX_MSGMAP* theClass::GetThisMessageMap() {                    \
        using ThisClass [[maybe_unused]] = theClass;                            \
        using TheBaseClass = baseClass;                                         \
        static const ::afx::AFX_MSGMAP_ENTRY messageEntries[] = {

#define END_MESSAGE_MAP()                                                       \
        {0, 0, 0, 0, nullptr}};                                                 \
        static const ::afx::AFX_MSGMAP messageMap = {                           \
            &TheBaseClass::GetThisMessageMap, &messageEntries[0]};              \
        return &messageMap;                                                     \
    }

// One entry: `call` is an expression on `self`, the target as the map's class.
#define AFX_MSGMAP_ENTRY_OF(message, code, id, call)                                  \
    {message, code, static_cast<::afx::UINT>(id), static_cast<::afx::UINT>(id),       \
     [](::afx::CCmdTarget* target, ::afx::WPARAM, ::afx::LPARAM) -> ::afx::LRESULT { \
         ThisClass* self = static_cast<ThisClass*>(target);                           \
         return call;                                                                 \
     }},

namespace afx {

// The handler signatures the maps know, one function each. A handler of another
// signature does not match the parameter's type, so a map that names one does not
// compile; the member may belong to the map's class or to a base of it.

// void Handler(): the result is 0.
template <typename Target, typename Class>
LRESULT AfxCallHandler(Target* self, void (Class::*handler)()) {
    (self->*handler)();
    return 0;
}

// HCURSOR Handler(): the handle is the result.
template <typename Target, typename Class>
LRESULT AfxCallHandler(Target* self, HCURSOR (Class::*handler)()) {
    return reinterpret_cast<LRESULT>((self->*handler)());
}

}  // namespace afx

// ---- The entries, each with the handler signature it takes ------------------------------

// void OnPaint()
#define ON_WM_PAINT() \
    AFX_MSGMAP_ENTRY_OF(::afx::WM_PAINT, 0, 0, ::afx::AfxCallHandler(self, &ThisClass::OnPaint))

// void OnDestroy()
#define ON_WM_DESTROY() \
    AFX_MSGMAP_ENTRY_OF(::afx::WM_DESTROY, 0, 0, ::afx::AfxCallHandler(self, &ThisClass::OnDestroy))

// HCURSOR OnQueryDragIcon(): the icon shown while the minimised window is dragged.
#define ON_WM_QUERYDRAGICON() \
    AFX_MSGMAP_ENTRY_OF(::afx::WM_QUERYDRAGICON, 0, 0, ::afx::AfxCallHandler(self, &ThisClass::OnQueryDragIcon))

// void memberFxn(): a plain command (a menu item, an accelerator, IDOK, ID_HELP).
#define ON_COMMAND(id, memberFxn) \
    AFX_MSGMAP_ENTRY_OF(::afx::WM_COMMAND, ::afx::CN_COMMAND, id, ::afx::AfxCallHandler(self, memberFxn))

// void memberFxn(): a click on the button `id`.
#define ON_BN_CLICKED(id, memberFxn) \
    AFX_MSGMAP_ENTRY_OF(::afx::WM_COMMAND, ::afx::BN_CLICKED, id, ::afx::AfxCallHandler(self, memberFxn))
