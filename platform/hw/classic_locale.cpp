// The C++ library's "C" locale, cut down to what a stream of char consults.
//
// Every stream's constructor takes a copy of the global locale, and the library's own start-up of
// that locale (its locale_init.o) builds every standard facet, for char and for wchar_t: time and
// money parsers and printers, message catalogues, code conversions, each in two string ABIs. Their
// code (wide printf, strftime, the time and money parsers: about 180 KiB) ends up in the image
// although none of our text goes near it. The definitions here take the place of that start-up:
// they come before the library on the link line, so its object is never pulled in. If anything
// ever needs a member of it not defined here, the link fails on the duplicate definitions, loudly.
//
// The classic locale built here is the "C" locale with the facets a std::ostream of char uses:
// ctype<char> (widen, the fill character), numpunct<char> and num_put<char> (numbers), and
// num_get<char>, which every stream's set-up looks up. For the other facets has_facet() is false.
//
// This file is compiled with the library's old string ABI (_GLIBCXX_USE_CXX11_ABI=0): num_put<char>
// is built that way inside the library, so the numpunct<char> it looks up is the old-ABI one.
#include <cstring>
#include <locale>
#include <new>

namespace std {

namespace {

// One slot per facet id. Ids are handed out in order of first use, and the library hands out well
// under this many for all its standard facets together, so the four facets below have room.
constexpr size_t kFacetSlots = 64;

template <typename T>
struct Storage {
  alignas(T) unsigned char bytes[sizeof(T)];
};

// Never destroyed: the classic locale lives as long as the program, as in the library.
Storage<locale::_Impl> classic_impl;
Storage<locale> classic_locale;
const locale::facet* facets[kFacetSlots];
const locale::facet* caches[kFacetSlots];
char c_name[2];

Storage<ctype<char>> ctype_c;
Storage<__numpunct_cache<char>> numpunct_cache_c;
Storage<numpunct<char>> numpunct_c;
Storage<num_get<char>> num_get_c;
Storage<num_put<char>> num_put_c;

}  // namespace

// Which facet ids make up each category, for building locales from parts of others. Only the
// facets this locale has are listed.
const locale::id* const locale::_Impl::_S_id_ctype[] = {&std::ctype<char>::id, nullptr};
const locale::id* const locale::_Impl::_S_id_numeric[] = {&num_get<char>::id, &num_put<char>::id,
                                                         &numpunct<char>::id, nullptr};
const locale::id* const locale::_Impl::_S_id_collate[] = {nullptr};
const locale::id* const locale::_Impl::_S_id_time[] = {nullptr};
const locale::id* const locale::_Impl::_S_id_monetary[] = {nullptr};
const locale::id* const locale::_Impl::_S_id_messages[] = {nullptr};
const locale::id* const* const locale::_Impl::_S_facet_categories[] = {
    _S_id_ctype, _S_id_numeric, _S_id_collate, _S_id_time, _S_id_monetary, _S_id_messages, nullptr};

// Facets that exist in both string ABIs, in pairs: none here, since only one ABI's are built. Only
// the new ABI's view of std::locale declares this member, so it is defined by its linker name.
extern const locale::id* const twinned_facets[] __asm__("_ZNSt6locale17_S_twinned_facetsE");
const locale::id* const twinned_facets[] = {nullptr, nullptr};

// The classic locale's implementation: two references, one for _S_classic and one for _S_global.
locale::_Impl::_Impl(size_t refs) throw()
    : _M_refcount(refs), _M_facets(facets), _M_facets_size(kFacetSlots), _M_caches(caches), _M_names(nullptr) {
  static char* names[_S_categories_size];
  _M_names = names;
  std::memcpy(c_name, locale::facet::_S_get_c_name(), 2);
  _M_names[0] = c_name;  // one name for every category: "C"

  _M_init_facet_unchecked(new (&ctype_c) std::ctype<char>(nullptr, false, 1));
  auto* numpunct_cache = new (&numpunct_cache_c) __numpunct_cache<char>(2);
  _M_init_facet_unchecked(new (&numpunct_c) numpunct<char>(numpunct_cache, 1));
  _M_init_facet_unchecked(new (&num_get_c) num_get<char>(1));
  _M_init_facet_unchecked(new (&num_put_c) num_put<char>(1));
  // Safe to cache ahead: the facets above never change.
  _M_caches[numpunct<char>::id._M_id()] = numpunct_cache;
}

void locale::_S_initialize_once() throw() {
  _S_classic = new (&classic_impl) _Impl(2);
  _S_global = _S_classic;
  new (&classic_locale) locale(_S_classic);
}

// One thread: no once-flag needed.
void locale::_S_initialize() {
  if (!_S_classic) _S_initialize_once();
}

locale::locale() throw() : _M_impl(nullptr) {
  _S_initialize();
  _M_impl = _S_global;
  if (_M_impl != _S_classic) _M_impl->_M_add_reference();
}

const locale& locale::classic() {
  _S_initialize();
  return *reinterpret_cast<const locale*>(&classic_locale);
}

}  // namespace std
