// The view's side of a remote request: the request file and its image
// (catalog/RemoteRequest.h), the answer window's title, and the image shown.
#include "app/OrvelaDoc.h"
#include "app/OrvelaView.h"

#include "frame/ImageFrame.h"

CorvelaView::RemoteRead CorvelaView::ReadRemoteRequest(RemoteRequest& request)
{
    CorvelaDoc& doc = *GetDocument();
    const catalog::RemoteRequestRead read = catalog::ReadRemoteRequest(*doc.m_pCurrentFrame, &m_properties, request);
    // Kept also for a request that is answered at once: its requester is told.
    if (read.hasAnswerWindow)
        m_strAnswerWindow = read.answerWindow;
    switch (read.result) {
    case catalog::RemoteReadResult::NoRequest:
        // A request whose image does not open has no answer.
        return read.found ? RemoteUnanswered : RemoteNoRequest;
    case catalog::RemoteReadResult::Answered:
        return RemoteAnswered;
    case catalog::RemoteReadResult::Unanswered:
        return RemoteUnanswered;
    case catalog::RemoteReadResult::Loaded:
        break;
    }
    // The new image as an opened file shows it, at the zoom it has.
    doc.SetTitle(read.imagePath);
    const CImageFrame& frame = *doc.m_pCurrentFrame;
    SetScrollSizes(QSize(static_cast<int>(frame.m_nCols * m_dZoomX), static_cast<int>(frame.m_nRows * m_dZoomY)));
    m_strLastImagePath = read.imagePath;
    Invalidate();
    return RemoteLoaded;
}

bool CorvelaView::WriteRemoteError(int code)
{
    return catalog::WriteRemoteErrorAnswer(code);
}
