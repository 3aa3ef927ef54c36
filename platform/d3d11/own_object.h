// The layer's object behind an interface pointer the program passes in.
// Internal to platform/d3d11.
#pragma once

#include <type_traits>
#include <typeinfo>

namespace d3d11 {

// Null for null and for an object of another kind or from elsewhere.  T is
// final, so an object is a T exactly when its dynamic type is T: one type
// check rather than dynamic_cast's walk through the bases, on calls a pass
// makes several of.
template <class T, class Interface>
T* ownObject(Interface* object) {
  static_assert(std::is_final_v<T> && std::is_base_of_v<Interface, T>);
  return object != nullptr && typeid(*object) == typeid(T) ? static_cast<T*>(object) : nullptr;
}

}  // namespace d3d11
