// Call point of the remote identification's request and answer files
// (inq.ini, ans.ini). Reading the request, opening its image and writing the
// error answers are not built: a remote call finds no request and ends
// without an answer, as it does when inq.ini is missing.
#include "app/OrvelaView.h"

CorvelaView::RemoteRead CorvelaView::ReadRemoteRequest(RemoteRequest&)
{
    return RemoteNoRequest;
}

void CorvelaView::WriteRemoteError(int)
{
}
