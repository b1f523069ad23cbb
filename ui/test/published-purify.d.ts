declare module "dompurify/dist/purify.js" {
  import DOMPurify from "dompurify";
  export default DOMPurify;
}
