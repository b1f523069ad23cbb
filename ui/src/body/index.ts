export { MessageBody, type MessageBodyProps } from "./MessageBody";
export { PlainBody, linkPieces } from "./PlainBody";
export { HighlightedText } from "./HighlightedText";
export { renderBody, cidRefs, type Rendered, type RenderOptions } from "./render";
export { searchTerms, highlightPattern, highlightOf, markMatches } from "./search";
export { isRemoteUrl, isLocalUrl } from "./remoteUrls";
