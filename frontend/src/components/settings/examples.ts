// Two short receivers a user can copy to accept the articles on their own site.

export const receiverExamples = {
  nextjs: {
    button: "Next.js example",
    code: `// app/api/posts/route.ts
import { NextResponse } from "next/server";

export async function POST(request: Request) {
  if (request.headers.get("authorization") !== \`Bearer \${process.env.QUILLORY_TOKEN}\`) {
    return NextResponse.json({ message: "Unauthorized" }, { status: 401 });
  }
  const post: {
    title: string;
    slug: string;
    content_html: string;
    images?: { name: string; data_base64: string }[];
  } = await request.json();

  // Save the post and its images (post.images) in your database or CMS here.

  return NextResponse.json({ url: \`https://example.com/blog/\${post.slug}\` }, { status: 201 });
}
`,
  },
  laravel: {
    button: "Laravel example",
    code: `// routes/api.php
Route::middleware('auth:sanctum')->post('/posts', [PostController::class, 'store']);

// app/Http/Controllers/PostController.php
public function store(Request $request)
{
    $data = $request->validate([
        'title' => 'required|string',
        'slug' => 'required|string|unique:posts,slug',
        'body' => 'required|string',
        'excerpt' => 'nullable|string',
        'images.*' => 'nullable|image',
    ]);
    $post = Post::create($data);
    foreach ($request->file('images', []) as $image) {
        $image->storeAs((string) $post->id, $image->getClientOriginalName(), 'public');
    }
    return response()->json(['url' => url('/blog/' . $post->slug)], 201);
}
`,
  },
} as const;

export type ReceiverExample = keyof typeof receiverExamples;
