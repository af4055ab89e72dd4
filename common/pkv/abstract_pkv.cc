#include "common/pkv/abstract_pkv.h"

namespace base::pkv {

void AbstractPKV::OnFatalError(const FatalErrorInfo& info) {
  PKVFatalErrorListener* listener = GetPKVFatalErrorListener();
  if (listener != nullptr) listener->OnFatalError(static_cast<PKV*>(this), info);
}

}  // namespace base::pkv
